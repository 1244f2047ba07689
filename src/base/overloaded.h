#pragma once

// The visitor of std::visit made of one lambda per alternative.

namespace korvel {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace korvel

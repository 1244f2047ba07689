// GMCP module negotiation: the modules that scripts request, announced to the
// server with "Core.Supports.Add" and released with "Core.Supports.Remove".

#include <algorithm>

#include <fmt/format.h>

#include "core/oob/gmcp_producer.h"
#include "core/telnet/telnet_framing.h"

namespace korvel::oob {

namespace {

std::string frame(std::string_view package, const std::vector<std::string>& items) {
  std::string out;
  const std::string data = json_string_array(items);
  telnet::frame_message(package, data, out);
  return out;
}

}  // namespace

// Expects a name already in lower case, the form modules_ is keyed by; a name without an entry
// counts as version 1.
std::uint32_t GmcpProducer::module_version(std::string_view lower_name) const {
  const auto it = modules_.find(std::string(lower_name));
  return it == modules_.end() ? 1 : it->second.version;
}

// Lists the parents before the name itself, a parent with its own recorded version. With no entry
// for "char", "Char.Items" at version 2 gives "Char 1" and "Char.Items 2".
std::vector<std::string> GmcpProducer::supports_tokens(std::string_view name, std::uint32_t version) const {
  std::vector<std::string> tokens;
  if (name.empty()) return tokens;
  for (std::size_t p = name.find('.'); p != std::string_view::npos; p = name.find('.', p + 1)) {
    const std::string_view prefix = name.substr(0, p);
    tokens.push_back(fmt::format("{} {}", prefix, module_version(ascii_lower(prefix))));
  }
  // After a trailing dot the loop has already emitted the name without it, so "Char." adds nothing
  // here.
  if (name.back() != '.') tokens.push_back(fmt::format("{} {}", name, version));
  return tokens;
}

std::string GmcpProducer::enable_module(const session::IsolateId& isolate, std::string_view name,
                                        std::uint32_t version) {
  auto [it, inserted] = modules_.try_emplace(ascii_lower(name));
  ModuleEntry& entry = it->second;
  // The first spelling is kept and sent to the server; later spellings only find the entry.
  if (inserted) entry.display_name = std::string(name);
  const std::size_t before = entry.requesters.size();
  const std::uint32_t old = entry.version;
  if (std::find(entry.requesters.begin(), entry.requesters.end(), isolate) == entry.requesters.end()) {
    entry.requesters.push_back(isolate);
  }
  entry.version = std::max(old, version);
  // A request made while GMCP is off is still recorded, for supports_add_frame to announce. While
  // it is on, a module requested at version 2 sends nothing for another request at 1 or 2, but 3
  // is announced. With no requesters before this call, even a lower version is announced, at the
  // highest one recorded.
  if (!enabled_->load() || (before > 0 && version <= old)) return {};
  return frame("Core.Supports.Add", supports_tokens(entry.display_name, entry.version));
}

std::string GmcpProducer::disable_module(const session::IsolateId& isolate, std::string_view name) {
  const auto it = modules_.find(ascii_lower(name));
  if (it == modules_.end()) return {};
  auto& req = it->second.requesters;
  req.erase(std::remove(req.begin(), req.end(), isolate), req.end());
  // The entry stays in modules_ with its version and spelling even when its last requester goes.
  if (!req.empty() || !enabled_->load()) return {};
  return frame("Core.Supports.Remove", {it->second.display_name});
}

void GmcpProducer::forget_requesters() {
  for (auto& [key, entry] : modules_) entry.requesters.clear();
}

std::string GmcpProducer::supports_add_frame() const {
  std::vector<const ModuleEntry*> wanted;
  for (const auto& [_, entry] : modules_) {
    if (!entry.requesters.empty()) wanted.push_back(&entry);
  }
  if (wanted.empty()) return {};
  std::sort(wanted.begin(), wanted.end(), [](const ModuleEntry* a, const ModuleEntry* b) {
    return ascii_lower(a->display_name) < ascii_lower(b->display_name);
  });
  std::vector<std::string> tokens;
  for (const ModuleEntry* e : wanted) {
    for (std::string& t : supports_tokens(e->display_name, e->version)) {
      // "Char.Items" and "Char.Vitals" both yield a token for "Char"; identical tokens are sent
      // once.
      if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(std::move(t));
    }
  }
  return frame("Core.Supports.Add", tokens);
}

}  // namespace korvel::oob

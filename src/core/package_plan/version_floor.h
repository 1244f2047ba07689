#pragma once

// The lowest program version a set of packages needs: each package's
// declared "min_korvel_version" is folded in, and the floor then says
// whether this program may load the set, and if not, why.

#include <optional>
#include <string>
#include <string_view>

#include "script/package/semver.h"

namespace korvel::package_plan {

class KorvelVersionFloor {
 public:
  // Nothing, or a blank text, declares nothing. The first text that is no
  // semantic version is kept with its label; later ones are ignored. Among
  // equal versions the package folded first stays named.
  void fold(std::string_view label, const std::optional<std::string>& declared);

  // Why the set cannot run on `running`, or nothing when it can. An
  // unusable declaration wins over a floor that is too high.
  std::optional<std::string> refusal(const script::package::Version& running) const;

 private:
  struct Labelled {
    std::string label;
    script::package::Version version;
  };
  std::optional<Labelled> highest_;
  std::optional<std::pair<std::string, std::string>> unusable_;  // label, trimmed text
};

// This program's own version, major.minor.patch only.
script::package::Version running_korvel_release();

}  // namespace korvel::package_plan

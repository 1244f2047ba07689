#pragma once

// A generated session of game output as a server sends it, and trigger sets
// of the shapes players write, for the trigger benchmarks.
//
// Lines are 20 to 200 bytes of text: combat, chat on channels, tells, loot,
// room titles and exits, prompts, in English and in Russian, Greek, Chinese
// and with emoji, coloured with 16-colour, 256-colour and 24-bit sequences.
// Trigger sets: about a fifth of the triggers watch the frequent lines
// (damage, channels, tells, loot, prompts, arrivals, exits) and between them
// fire about 0.9 times a line, as a real set does; the rest name things that
// come up rarely. Shapes: word-boundary conjunctions with ".*" between,
// alternations, (\w+), (.+) and (\d+) captures, case-insensitive ones,
// anchored and unanchored.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace bench {

inline constexpr std::string_view kMobs[] = {
    "goblin",   "orc",       "troll",    "kobold",  "skeleton", "zombie",   "wolf",     "bandit",
    "spider",   "rat",       "ghoul",    "wraith",  "ogre",     "harpy",    "gnoll",    "imp",
    "lizardman", "minotaur", "basilisk", "wyvern",  "cultist",  "golem",    "banshee",  "hydra",
    "dragon",   "lich",      "vampire",  "werewolf", "mummy",   "centaur",  "satyr",    "dryad",
    "gargoyle", "manticore", "chimera",  "griffon", "kraken",   "sphinx",   "yeti",     "wight"};
inline constexpr std::string_view kPlayers[] = {
    "Arlen", "Bob",   "Cedric", "Dana",  "Elsa",  "Faril", "Gwen",  "Hugo",  "Ilse",   "Jorek",
    "Kara",  "Lumo",  "Mira",   "Nils",  "Orin",  "Pell",  "Quinn", "Rhea",  "Soren",  "Tamsin",
    "Иван",  "Ольга", "Дмитрий", "Светлана", "Γιώργος", "Ελένη", "张伟", "李娜", "Zoë", "Émile"};
inline constexpr std::string_view kWeapons[] = {"rusty dagger", "longsword", "war axe", "claws", "bite",
                                                "spiked club", "fireball", "icy touch"};
inline constexpr std::string_view kChannels[] = {"OOC", "Newbie", "Trade", "Clan", "Рынок"};
inline constexpr std::string_view kChat[] = {
    "does anyone know where to buy bread?",
    "meet me at the fountain in the square",
    "selling a +3 longsword, 500 gold",
    "кто-нибудь видел кузнеца сегодня?",
    "привет всем, идём в подземелье",
    "καλησπέρα σε όλους",
    "有人要组队去地牢吗？",
    "lol that dragon 🐉 just ate my pet 😂",
    "need a healer for the crypt run",
    "thanks for the help earlier!"};
inline constexpr std::string_view kRooms[] = {
    "The Town Square", "A Narrow Alley", "The Crypt Entrance", "Old Mill Road", "Торговая площадь",
    "Ναός της Αθηνάς", "长城脚下", "The Misty Forest", "A Dark Cave", "The Harbour"};
inline constexpr std::string_view kExits[] = {"north", "south", "east", "west", "up", "down"};
// Words of the rare triggers: each shows up in about one line in a thousand.
inline constexpr std::string_view kRare[] = {"earthquake", "eclipse", "comet", "plague", "tsunami", "festival",
                                             "coronation", "invasion", "blizzard", "meteor"};

// One colour escape of the three kinds servers use.
inline std::string colour(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0: return fmt::format("\x1b[{};3{}m", rng() % 2, rng() % 8);
    case 1: return fmt::format("\x1b[38;5;{}m", rng() % 256);
    default: return fmt::format("\x1b[38;2;{};{};{}m", rng() % 256, rng() % 256, rng() % 256);
  }
}
inline constexpr std::string_view kReset = "\x1b[0m";

template <std::size_t N>
std::string_view pick(std::mt19937& rng, const std::string_view (&list)[N]) {
  return list[rng() % N];
}

// The displayed text (no escapes) and the bytes a server sends for it,
// without the line end.
struct CorpusLine {
  std::string text;
  std::string wire;
};

// Line `n` of the corpus; the same `seed` and `n` give the same line.
inline CorpusLine corpus_line(std::mt19937& rng) {
  CorpusLine line;
  auto plain = [&](std::string_view s) {
    line.text += s;
    line.wire += s;
  };
  auto coloured = [&](std::string_view s) {
    line.text += s;
    line.wire += colour(rng);
    line.wire += s;
    line.wire += kReset;
  };
  const unsigned kind = rng() % 100;
  if (kind < 30) {  // combat
    coloured(fmt::format("The {}", pick(rng, kMobs)));
    plain(fmt::format(" hits you with a {} for {} damage.", pick(rng, kWeapons), rng() % 120));
  } else if (kind < 40) {
    plain(fmt::format("You hit the {} with your {}, and it ", pick(rng, kMobs), pick(rng, kWeapons)));
    coloured(rng() % 4 == 0 ? "staggers back, bleeding badly." : "grunts.");
  } else if (kind < 52) {  // channels
    coloured(fmt::format("[{}]", pick(rng, kChannels)));
    plain(fmt::format(" {}: {}", pick(rng, kPlayers), pick(rng, kChat)));
  } else if (kind < 60) {  // tells
    coloured(std::string(pick(rng, kPlayers)));
    plain(fmt::format(" tells you '{}'", pick(rng, kChat)));
  } else if (kind < 68) {  // loot
    plain(fmt::format("You get {} gold coins from the corpse of the ", rng() % 500 + 1));
    coloured(fmt::format("{}.", pick(rng, kMobs)));
  } else if (kind < 76) {  // prompts
    line.wire += colour(rng);
    plain(fmt::format("<{}hp {}m {}mv> ", rng() % 900 + 100, rng() % 500, rng() % 300));
    line.wire += kReset;
  } else if (kind < 82) {  // rooms
    coloured(std::string(pick(rng, kRooms)));
  } else if (kind < 88) {
    plain("[Exits:");
    for (unsigned e = 0, n = 1 + rng() % 4; e < n; ++e) plain(fmt::format(" {}", pick(rng, kExits)));
    plain("]");
  } else if (kind < 94) {
    coloured(fmt::format("{} arrives from the {}.", pick(rng, kPlayers), pick(rng, kExits)));
  } else {
    plain(fmt::format("A cold wind blows through the streets as {} and {} walk past the old tower, "
                      "where the bells ring out over the {}.",
                      pick(rng, kPlayers), pick(rng, kPlayers), pick(rng, kRooms)));
  }
  if (rng() % 1000 == 0) plain(fmt::format(" News of the {} spreads.", pick(rng, kRare)));
  return line;
}

// `count` lines of 20 to 200 bytes of text from `make_line`.
template <class MakeLine>
std::vector<CorpusLine> corpus_of(std::size_t count, unsigned seed, MakeLine make_line) {
  std::mt19937 rng(seed);
  std::vector<CorpusLine> lines;
  lines.reserve(count);
  while (lines.size() < count) {
    CorpusLine line = make_line(rng);
    if (line.text.size() < 20 || line.text.size() > 200) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

inline std::vector<CorpusLine> make_corpus(std::size_t count, unsigned seed = 11) {
  return corpus_of(count, seed, corpus_line);
}

// A line as players' servers send it: the same kinds of lines, each word
// group in a colour of its own (several colour runs a line), and the lines
// a player reads during a fight (damage, blows dealt, prompts) followed by
// the fight's status, loot by the purse, rooms and exits by what is there,
// channels by the time, as many servers append them. About 79 bytes of text
// a line; the lines the trigger sets watch still read as the patterns expect.
inline CorpusLine player_corpus_line(std::mt19937& rng) {
  const CorpusLine base = corpus_line(rng);
  const std::string_view text = base.text;
  const bool fight = text.starts_with("<") || text.starts_with("You hit the ") ||
                     (text.starts_with("The ") && text.find(" hits you ") != std::string_view::npos);
  std::string status;
  if (text.starts_with("You get ")) {
    status = fmt::format(" [purse: {} gold, {} items]", rng() % 20000, rng() % 60);
  } else if (std::ranges::find(kRooms, text) != std::end(kRooms)) {
    status = fmt::format(" (lit, {} exits, {} here) [{}]", rng() % 6 + 1, rng() % 9, pick(rng, kChannels));
  } else if (text.starts_with("[Exits:")) {
    status = fmt::format(" [{} players, {} monsters here]", rng() % 9, rng() % 6);
  } else if (text.starts_with("[")) {
    status = fmt::format(" [{:02}:{:02}:{:02}, {} online]", rng() % 24, rng() % 60, rng() % 60, rng() % 300);
  } else if (fight) {
    status = fmt::format(" [{}: {}% | you: {}% {}sp] ({} rounds)", pick(rng, kMobs), rng() % 100, rng() % 100, rng() % 100,
                         rng() % 30 + 1);
  }
  CorpusLine line;
  // Runs of one to three words, most of them coloured.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    for (unsigned words = 1 + rng() % 3; words > 0 && end < text.size(); --words) {
      const std::size_t space = text.find(' ', end + 1);
      end = space == std::string_view::npos ? text.size() : space;
    }
    const std::string_view run = text.substr(at, end - at);
    line.text += run;
    if (rng() % 3 != 0) {
      line.wire += colour(rng);
      line.wire += run;
      line.wire += kReset;
    } else {
      line.wire += run;
    }
    at = end;
  }
  if (!status.empty()) {
    line.text += status;
    line.wire += colour(rng);
    line.wire += status;
    line.wire += kReset;
  }
  return line;
}

inline std::vector<CorpusLine> make_player_corpus(std::size_t count, unsigned seed = 11) {
  return corpus_of(count, seed, player_corpus_line);
}

// A pattern's group of every `step`th name from `first`: "(a|b)", or
// "(?:a|b)".
template <std::size_t N>
std::string alternation(const std::string_view (&names)[N], std::size_t first, std::size_t step, bool capture) {
  std::string out = capture ? "(" : "(?:";
  for (std::size_t i = first; i < N; i += step) {
    if (i != first) out += '|';
    out += names[i];
  }
  out += ')';
  return out;
}

// `count` trigger patterns. The first fifth fire often: between them they
// watch every kind of line a player reacts to (damage taken and dealt,
// channels, tells, loot, prompts, arrivals, exits), each the lines of its
// own group of monsters, players, numbers or exits, so that almost every
// line fires one of them, about 0.9 fires a line as with a real trigger
// set, and each captures what its body reads. The rest name things that
// come up rarely.
// Which rare triggers a set holds: each a text of its own (a word of the
// rare ones, a number), or conjunctions of words that many triggers share
// and many lines hold (a monster, a weapon, a rare word), so that no text a
// trigger requires is its alone.
enum class RareTriggers { OwnTexts, SharedWords };

inline std::vector<std::string> make_trigger_patterns(std::size_t count,
                                                      RareTriggers rare_kind = RareTriggers::OwnTexts) {
  static constexpr std::string_view kHundreds[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // By shape: how many names it splits into groups.
  constexpr std::size_t kNames[] = {std::size(kMobs),    std::size(kPlayers), std::size(kMobs),
                                    std::size(kPlayers), std::size(kMobs),    std::size(kHundreds),
                                    std::size(kPlayers), std::size(kExits)};
  constexpr std::size_t kShapes = std::size(kNames);
  // The frequent triggers dealt to the shapes in turn, no shape getting
  // more than it has names (one name a trigger then), so no two triggers
  // watch the same lines.
  const std::size_t common = count / 5;
  std::vector<std::size_t> groups(kShapes, 0);
  std::vector<std::pair<std::size_t, std::size_t>> dealt;  // shape, group
  for (bool more = true; dealt.size() < common && more;) {
    more = false;
    for (std::size_t shape = 0; shape < kShapes && dealt.size() < common; ++shape) {
      if (groups[shape] == kNames[shape]) continue;
      dealt.emplace_back(shape, groups[shape]++);
      more = true;
    }
  }
  std::vector<std::string> patterns;
  for (const auto& [shape, group] : dealt) {
    const auto names = [&]<std::size_t N>(const std::string_view (&list)[N], bool capture) {
      return alternation(list, group, groups[shape], capture);
    };
    switch (shape) {
      case 0: patterns.push_back(fmt::format("\\b{}\\b.*\\bhits you\\b.*\\bfor (\\d+) damage\\b", names(kMobs, false))); break;
      case 1: patterns.push_back(fmt::format("^\\[(\\w+)\\] {}: (.+)$", names(kPlayers, true))); break;
      case 2: patterns.push_back(fmt::format("(?i)\\byou hit the {}\\b.*\\b(staggers|bleeding|grunts)\\b", names(kMobs, true))); break;
      case 3: patterns.push_back(fmt::format("^{} tells you '(.+)'$", names(kPlayers, true))); break;
      case 4: patterns.push_back(fmt::format("^You get (\\d+) gold coins from the corpse of the {}\\.", names(kMobs, false))); break;
      case 5: patterns.push_back(fmt::format("^<({}\\d\\d)hp (\\d+)m (\\d+)mv> ", names(kHundreds, false))); break;
      case 6: patterns.push_back(fmt::format("^{} arrives from the (\\w+)\\.$", names(kPlayers, true))); break;
      default: patterns.push_back(fmt::format("^\\[Exits: {}((?: \\w+)*)\\]$", names(kExits, true))); break;
    }
  }
  for (std::size_t i = 0; rare_kind == RareTriggers::SharedWords && patterns.size() < count; ++i) {
    // Each monster with each weapon in turn, a rare word changing every
    // seventh trigger: none alike within the first 2,000.
    const std::string_view mob = kMobs[i % std::size(kMobs)];
    const std::string_view weapon = kWeapons[(i / std::size(kMobs)) % std::size(kWeapons)];
    const std::string_view rare = kRare[(i / 7) % std::size(kRare)];
    patterns.push_back(fmt::format("\\b{}\\b.*\\b{}\\b.*\\b{}\\b", mob, weapon, rare));
  }
  for (std::size_t i = 0; patterns.size() < count; ++i) {
    const std::string_view rare = kRare[i % std::size(kRare)];
    const std::string_view mob = kMobs[i % std::size(kMobs)];
    const std::string_view player = kPlayers[(i / 3) % std::size(kPlayers)];
    switch (i % 8) {
      case 0: patterns.push_back(fmt::format("\\b{}\\b.*\\b{}\\b.*\\bspreads\\b", player, rare)); break;
      case 1: patterns.push_back(fmt::format("^(\\w+) (?:nods|waves|bows) at {}{}", player, i)); break;
      case 2: patterns.push_back(fmt::format("(?i)the {} (?:is|looks) (dead|dying|asleep) {}", mob, i)); break;
      case 3: patterns.push_back(fmt::format("You receive (\\d+) {} tokens? #{}", rare, i)); break;
      case 4: patterns.push_back(fmt::format("^\\[{}\\] (\\w+): .*\\b{}\\b", kChannels[i % std::size(kChannels)], rare)); break;
      case 5: patterns.push_back(fmt::format("{} (?:casts|utters) (.+) at you {}", player, i)); break;
      case 6: patterns.push_back(fmt::format("^News of the {} reaches (\\w+) #{}$", rare, i)); break;
      default: patterns.push_back(fmt::format("\\b{}\\b.*\\b{} (\\d+)\\b", mob, rare)); break;
    }
  }
  return patterns;
}

}  // namespace bench

#pragma once

// How a view follows its state without rebuilding what the user works in:
// a part of the view is built again only when its key (what gives it its
// shape) changes, and the inputs of a part that stays are set to the
// state's values in place, so typing keeps its focus and its cursor.

#include <optional>
#include <utility>

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace korvel::ui::view_kit {

template <class Key>
class Region {
 public:
  // Runs `rebuild` when `key` differs from the key of the last rebuild, or
  // there was none; whether it ran. `key` is a Key or anything that compares
  // with one and makes one, so that a state need not be copied only to be
  // compared. The key is taken first: a rebuild that leads to the view
  // being shown again does not run twice.
  template <class K = Key, class Rebuild>
  bool update(K&& key, Rebuild&& rebuild) {
    if (key_ && *key_ == key) return false;
    key_.emplace(std::forward<K>(key));
    std::forward<Rebuild>(rebuild)();
    return true;
  }

  // Takes `key` as shown without a rebuild: the part was brought up to it
  // another way.
  template <class K = Key>
  void assume(K&& key) {
    key_.emplace(std::forward<K>(key));
  }

  // The next update rebuilds, whatever its key.
  void reset() { key_.reset(); }

 private:
  std::optional<Key> key_;
};

// Puts `next` in `layout` where `shown` is (at `index` while nothing is
// shown, -1 being the end) and shows it at once, so that a focus request
// right after finds its inputs. The old widget is hidden now and deleted
// later: it may be the sender of the signal being handled.
void replace_widget(QBoxLayout* layout, QWidget*& shown, QWidget* next, int index = -1);

// Sets a live input (or label) to `value` when it shows something else;
// whether it did. Focus stays where it is, and the cursor and selection
// stay where they still fit the new text (else the cursor goes to its
// end). A null widget is left alone. A plain text edit reports the change
// to no one: its only change signal is the one the user's typing sends.
bool set_live_text(QLineEdit* input, const QString& value);
bool set_live_text(QPlainTextEdit* editor, const QString& value);
bool set_live_text(QLabel* label, const QString& value);

}  // namespace korvel::ui::view_kit

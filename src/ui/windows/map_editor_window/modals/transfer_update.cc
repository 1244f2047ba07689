/*
 * Offers a map or folder to a friend and carries the dialog from opening to closing. The open
 * functions refuse local subjects and signed-out users with a notice, then store a TransferDialog
 * as the modal and load the friends. update_transfer applies the messages that follow: choosing a
 * friend, sending, the service's answer and the timed close. Answers and timers carry the
 * generation of their dialog, which is compared before they touch it, since the user may have
 * closed it or opened another meanwhile.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/transfer_update.h"

#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/mapper/atlas_cache.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudApiClient;
using cloud::api::CloudResult;
using cloud::api::TransferView;

// Null both when nothing is open and when the modal is some other dialog, so callers need just one
// test.
TransferDialog* open_dialog(Model& m) { return m.modal ? std::get_if<TransferDialog>(&*m.modal) : nullptr; }

std::string offer_error(const cloud::api::CloudError& e) {
  return e.is<cloud::api::CloudError::NotFoundOrNoAccess>() ? std::string(kTransferRefused) : e.display();
}

// Needs a selected friend and a signed-in client, both of which the Send handler checks first.
// Everything the task uses is copied, so it can finish after the dialog has gone; the subject goes
// into the answer so that tell_in_window can still name it.
Update send_offer(Model& m, const TransferDialog& d) {
  const std::uint64_t generation = d.generation;
  const TransferSubject subject = d.subject;
  const boost::uuids::uuid to = *d.selected;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id,
      [api = *m.cloud.client, subject, to] {
        return subject.kind == TransferSubject::Kind::Atlas ? api.offer_atlas_transfer(map::AtlasId{subject.id}, to)
                                                            : api.offer_area_transfer(map::AreaId{subject.id}, to);
      },
      [generation, subject](CloudResult<TransferView> r) {
        return Message{message::Transfer{transfer::OfferSent{generation, subject, std::move(r)}}};
      }));
}

// The offer has been made or refused whether or not its dialog still shows.
void tell_in_window(Model& m, const transfer::OfferSent& sent) {
  if (sent.result) {
    m.notices.push_back(fmt::format("Offer sent. “{}” transfers when they accept it from their Friends panel.",
                                    sent.subject.name));
  } else {
    m.notices.push_back(fmt::format("Couldn't offer “{}”: {}", sent.subject.name, offer_error(sent.result.error())));
  }
}

}  // namespace

// Takes the place of whatever modal was open. The dialog starts with its friends in the loading
// state and no friend selected, so Send does nothing until one is chosen.
Update open_transfer_dialog(Model& m, TransferSubject subject) {
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to transfer maps.");
    return Update::none();
  }
  TransferDialog d;
  d.generation = ++m.dialog_generation;
  d.subject = std::move(subject);
  // Read before `d` is moved into the modal, because the callback below needs it.
  const std::uint64_t generation = d.generation;
  m.modal = Modal{std::move(d)};
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client] { return api.friends(); },
      [generation](CloudResult<std::vector<FriendView>> r) {
        return Message{message::Transfer{transfer::FriendsLoaded{generation, std::move(r)}}};
      }));
}

Update open_transfer_area(Model& m, const map::AreaId& area) {
  const mapper::AreaPtr cached = m.mapper.get_current_atlas()->get_area(area);
  const std::string name = cached ? cached->name() : std::string();
  // Maps of this device and of this session carry no access record.
  if (!cached || !cached->meta().access) {
    m.notices.push_back(fmt::format("“{}” must be in the cloud first: only cloud maps can be transferred.", name));
    return Update::none();
  }
  return open_transfer_dialog(m, {TransferSubject::Kind::Area, area.value, name});
}

Update open_transfer_atlas(Model& m, const map::AtlasId& atlas) {
  std::string name;
  for (const map::AtlasListItem& a : m.atlases) {
    if (a.id == atlas) name = a.name;
  }
  // This set is the window's own copy, which its tick renews when the mapper's sync generation
  // changes; the backend is not asked here.
  if (m.local_atlas_ids.contains(atlas)) {
    m.notices.push_back(fmt::format("“{}” must be in the cloud first: only cloud folders can be transferred.", name));
    return Update::none();
  }
  return open_transfer_dialog(m, {TransferSubject::Kind::Atlas, atlas.value, name});
}

// The dialog is looked up once for all branches and may be null, since messages can arrive after
// it closed. The message is taken by value so that the branches can move lists and text out of it.
Update update_transfer(Model& m, TransferMessage message) {
  TransferDialog* d = open_dialog(m);
  return std::visit(
      Overloaded{
          [&](transfer::FriendsLoaded& f) {
            if (d == nullptr || d->generation != f.generation) return Update::none();
            if (f.result) {
              d->friends = std::move(*f.result);
            } else {
              // The error text takes the place of the list in the same field, which ends the
              // loading state too.
              d->friends = f.result.error().display();
            }
            return Update::none();
          },
          [&](transfer::FilterChanged& f) {
            if (d != nullptr) d->filter = std::move(f.text);
            return Update::none();
          },
          [&](transfer::FriendSelected& f) {
            // Once the offer is sent the choice is frozen. A change while it is still on its way
            // does not alter it, as send_offer copied the recipient.
            if (d != nullptr && !d->sent) d->selected = f.user;
            return Update::none();
          },
          [&](transfer::Send&) {
            // `sending` stops a second click from making a second offer while the first is
            // unanswered, and `sent` stops one during the time the confirmation stays.
            if (d == nullptr || !d->selected || d->sending || d->sent || !m.cloud.client) return Update::none();
            d->sending = true;
            d->error.reset();
            return send_offer(m, *d);
          },
          [&](transfer::OfferSent& sent) {
            // Unlike a late friends list, a late offer result is not dropped: the offer has taken
            // effect or failed, so the window tells it as a notice.
            if (d == nullptr || d->generation != sent.generation) {
              tell_in_window(m, sent);
              return Update::none();
            }
            if (!sent.result) {
              // Clearing the flag lets the user try again from the same dialog, with the friend
              // still selected.
              d->sending = false;
              d->error = offer_error(sent.result.error());
              return Update::none();
            }
            // `sending` stays set as well, so the dialog accepts no further offer before it
            // closes.
            d->sent = true;
            return Update::with_task(window_kit::Task<Message>::after(
                kTransferAutoClose, Message{message::Transfer{transfer::AutoClose{d->generation}}}));
          },
          [&](transfer::AutoClose& a) {
            // The timer cannot be taken back, so it may fire after the user closed this dialog and
            // opened another. Generation and `sent` together make sure that it closes just the
            // dialog whose offer went out.
            if (d != nullptr && d->generation == a.generation && d->sent) m.modal.reset();
            return Update::none();
          },
      },
      message);
}

}  // namespace korvel::ui::map_editor_window::modals

#pragma once

// Runtimes built with the program's extensions over a real session map: a
// Mapper on a thread of its own over session-only memory, local map files in
// the temporary home and a recording cloud tier, seeded with one stored area.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "korvel_ops_fixture.h"
#include "core/ops/script_mapper.h"
#include "support/recording_map_backend.h"

namespace korvel::ops::testing {

// What a script expression gives: "= value", "throws Name: message", and for
// a promise "resolves value" or "rejects Name: message". Values print as
// JSON (BigInts with an n, an id pair as its two halves rather than its
// UUID text), an Area as "Area <name>", a Room as "Room <n>".
inline constexpr std::string_view kOutcomePrelude = R"JS(
globalThis.show = (v) => {
  if (v === undefined) return 'undefined';
  if (v instanceof Area) return 'Area ' + v.name;
  if (v !== null && typeof v === 'object' && v.constructor && v.constructor.name === 'Room') return 'Room ' + v.room_number;
  return JSON.stringify(v, function (k, x) {
    const raw = this[k];
    if (Array.isArray(raw) && Object.hasOwn(raw, 'toJSON')) return [raw[0], raw[1]];
    return typeof x === 'bigint' ? x.toString() + 'n' : x;
  });
};
globalThis.outcome = (f) => {
  globalThis.__out = undefined;
  let v;
  try { v = f(); } catch (e) { globalThis.__out = 'throws ' + e.constructor.name + ': ' + e.message; return; }
  if (v instanceof Promise) {
    v.then((x) => { globalThis.__out = 'resolves ' + show(x); },
           (e) => { globalThis.__out = 'rejects ' + e.constructor.name + ': ' + e.message; });
  } else {
    globalThis.__out = '= ' + show(v);
  }
};
'ok'
)JS";

class MapperOpsTest : public KorvelOpsTest {
 protected:
  MapperOpsTest() {
    backend = std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                           backends::LocalBackend::shared_for(home() / "local"), cloud);
    io = std::make_unique<sync::IoThread>();
    map_object.emplace(mapper::Mapper::create(backend, home() / "cache", io->executor()));
    map = std::make_shared<const ScriptMapper>(ScriptMapper{nullptr, *map_object, io->executor()});
  }
  ~MapperOpsTest() override {
    cloud->release_all();
    map.reset();
    map_object.reset();
    io.reset();
  }

  template <class T>
  T await(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(io->executor(), std::move(work), boost::asio::use_future).get();
  }

  // Stores `doc` as a local area and puts it in the map; its new id.
  map::AreaId seed(map::AreaWithDetails doc) {
    auto ids = await(map_object->import_areas({std::move(doc)}));
    EXPECT_TRUE(ids) << ids.error().display();
    return ids ? ids->front() : map::AreaId{};
  }

  // The id as a script literal: [hi, lo] as BigInts.
  static std::string literal(const map::AreaId& id) {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      hi = (hi << 8) | id.value.data[i];
      lo = (lo << 8) | id.value.data[8 + i];
    }
    return "[" + std::to_string(hi) + "n, " + std::to_string(lo) + "n]";
  }

  // A runtime with the outcome helpers.
  std::unique_ptr<script::js_runtime::ScriptRuntime> make_with_prelude(IsolateId isolate = IsolateId::main(),
                                                                      KorvelGrants grants = KorvelGrants::all()) {
    auto rt = make(std::move(isolate), grants);
    if (rt) {
      EXPECT_EQ(run(*rt, kOutcomePrelude), "ok");
    }
    return rt;
  }

  // The outcome of `expression`, waiting for a promise to settle.
  std::string outcome(script::js_runtime::ScriptRuntime& rt, std::string_view expression) {
    const std::string started = run(rt, "outcome(() => (" + std::string(expression) + ")); 'started'");
    if (started != "started") return started;
    for (int i = 0; i < 2000; ++i) {
      const std::string out = run(rt, "String(globalThis.__out)");
      if (out != "undefined") return out;
      (void)drain(rt, std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "never settled";
  }

  // Every queued storage call has finished.
  bool drained() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const mapper::MapperStats& s = map_object->stats();
      if (s.succeeded.load() + s.failed.load() == s.queued.load()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::shared_ptr<test::RecordingMapBackend> cloud = std::make_shared<test::RecordingMapBackend>();
  std::shared_ptr<backends::MapperBackend> backend;
  std::unique_ptr<sync::IoThread> io;
  std::optional<mapper::Mapper> map_object;
};

}  // namespace korvel::ops::testing

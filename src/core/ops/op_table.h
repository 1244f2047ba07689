#pragma once

// The table of host operations. An op is one row — its name, its parameters
// as tag types and its capability gate as data — and one body that receives
// the converted values. korvel_ops.cc holds the rows in registration order,
// ops/ the bodies:
//
//   op<"op_korvel_session_send", session_send, session_gate(0, Capability::Send), U32, Text>()
//
// The row's entry, the V8 callback, does what every op shares: it converts
// the arguments in order, the first failure throwing its TypeError (or
// letting through the script's own exception from a conversion it ran) and
// ending the call before anything happens; looks up the op state; applies
// the gate, a refusal thrown as an Error; runs the body; and hands the
// body's value to the script, or throws its error. A body returns nothing, a
// value (anything a V8 ReturnValue takes), or an OpResult of either; it
// throws nothing itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <v8-fast-api-calls.h>
#include <v8.h>

#include "core/ops/capability_gate.h"
#include "core/ops/korvel_op_state.h"
#include "core/ops/op_args.h"
#include "core/ops/op_error.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

// What a body has besides its arguments.
struct OpCall {
  const Args& info;
  v8::Isolate* isolate;
  KorvelOpState& state;
};

// ---- parameter tags ----
// A tag says how one argument is taken: `type` is what the body receives;
// `convert` gives it, or gives nothing once it has thrown. A tag with
// `kTakesNoArgument` stands for something the row knows without an argument
// and takes no place among them.

struct U32 {
  using type = std::uint32_t;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_u32(isolate, v); }
};

struct I32 {
  using type = std::int32_t;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_i32(isolate, v); }
};

template <TextRule kRule>
struct TextAs {
  using type = std::string;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    return to_text(isolate, v, kRule);
  }
};
// A string, or what the engine's string conversion makes of anything else.
using Text = TextAs<TextRule::Convert>;
// A string, or the empty text for anything else.
using TextOrEmpty = TextAs<TextRule::EmptyIfNotString>;

struct StringList {
  using type = std::vector<std::string>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    return to_string_list(isolate, v);
  }
};

struct U64Pair {
  using type = std::pair<std::uint64_t, std::uint64_t>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_u64_pair(isolate, v); }
};

struct U32Array {
  using type = std::vector<std::uint32_t>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    return to_u32_array(isolate, v);
  }
};

struct Function {
  using type = v8::Local<v8::Function>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_function(isolate, v); }
};

struct Array {
  using type = v8::Local<v8::Array>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) { return to_array(isolate, v); }
};

// The value as the script gave it, for a body that reads it after the gate.
struct Value {
  using type = v8::Local<v8::Value>;
  static std::optional<type> convert(v8::Isolate*, v8::Local<v8::Value> v) { return v; }
};

// True for the boolean `true` only.
struct IsTrue {
  using type = bool;
  static std::optional<type> convert(v8::Isolate*, v8::Local<v8::Value> v) { return v->IsTrue(); }
};

// Nothing for null and undefined; anything else as T takes it.
template <class T>
struct Optional {
  using type = std::optional<typename T::type>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    if (v->IsNullOrUndefined()) return type();
    auto value = T::convert(isolate, v);
    if (!value) return std::nullopt;
    return type(std::move(*value));
  }
};

// A record read by `kRead`, whose error is the message of the TypeError.
template <class T, std::expected<T, std::string> (*kRead)(v8::Isolate*, v8::Local<v8::Value>)>
struct Record {
  using type = T;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    auto read = kRead(isolate, v);
    if (!read) {
      script::js_runtime::throw_type_error(isolate, read.error());
      return std::nullopt;
    }
    return std::move(*read);
  }
};

// ---- gates ----
// A row's gate, tested after the conversions and before the body: its flags
// in order, then, for an op that addresses a session by id, "reach-others"
// when the target is not the own session.
struct Gate {
  std::array<Capability, 2> flags{};
  std::uint8_t flag_count = 0;
  // The parameter that holds the target session's id, or -1.
  int session_param = -1;
  // What the first flag's refusal names, where an op has its own word.
  const std::string_view* word = nullptr;
};

inline constexpr Gate ungated{};
constexpr Gate needs(Capability flag) { return {{flag}, 1}; }
constexpr Gate needs(Capability first, Capability second) { return {{first, second}, 2}; }
constexpr Gate needs(Capability flag, const std::string_view& word) { return {{flag}, 1, -1, &word}; }
constexpr Gate session_gate(int param) { return {{}, 0, param}; }
constexpr Gate session_gate(int param, Capability own) { return {{own}, 1, param}; }

// ---- rows ----

// An op's name as a template argument, so a row's entry can name its op.
template <std::size_t N>
struct OpName {
  char text[N]{};
  constexpr OpName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

struct OpRow {
  std::string_view name;
  v8::FunctionCallback entry = nullptr;
  // Optional: V8's fast-call entry of an op that cannot fail (see
  // session_ops.cc); static storage.
  const v8::CFunction* fast = nullptr;
};

namespace op_table_detail {

template <class P>
inline constexpr bool kTakesArgument = !requires { requires P::kTakesNoArgument; };

// Where each parameter's argument stands, -1 for a tag that takes none.
template <class... P>
constexpr std::array<int, sizeof...(P)> argument_positions() {
  std::array<int, sizeof...(P)> out{};
  [[maybe_unused]] int next = 0;
  [[maybe_unused]] std::size_t i = 0;
  ((out[i++] = kTakesArgument<P> ? next++ : -1), ...);
  return out;
}

template <Gate G, class... Values>
std::optional<OpError> refusal(const KorvelOpState& state, [[maybe_unused]] const Values&... values) {
  for (std::size_t i = 0; i < G.flag_count; ++i) {
    if (!state.grants.has(G.flags[i])) [[unlikely]] {
      return i == 0 && G.word != nullptr ? OpError::not_capable(*G.word) : OpError::not_capable(G.flags[i]);
    }
  }
  if constexpr (G.session_param >= 0) {
    return gate_session(state, std::nullopt, std::get<G.session_param>(std::tie(values...)));
  } else {
    return std::nullopt;
  }
}

template <class T>
inline constexpr bool kIsOpResult = false;
template <class T>
inline constexpr bool kIsOpResult<std::expected<T, OpError>> = true;

template <class R>
void deliver(const OpCall& call, R&& value) {
  using V = std::remove_cvref_t<R>;
  if constexpr (kIsOpResult<V>) {
    if (!value) return value.error().throw_into(call.isolate);
    if constexpr (!std::is_void_v<typename V::value_type>) call.info.GetReturnValue().Set(*std::forward<R>(value));
  } else {
    call.info.GetReturnValue().Set(std::forward<R>(value));
  }
}

template <auto Body, Gate G, class... P>
struct OpEntry {
  static constexpr auto kPositions = argument_positions<P...>();

  static void call(const Args& info) { convert_from<0>(info, info.GetIsolate()); }

 private:
  // The steps are inlined into `call`: one function per op, as a hand-written
  // entry would be.
  template <std::size_t I>
  [[gnu::always_inline]] static auto convert(v8::Isolate* isolate, [[maybe_unused]] const Args& info) {
    using Tag = std::tuple_element_t<I, std::tuple<P...>>;
    if constexpr (kPositions[I] < 0) {
      return Tag::convert(isolate);
    } else {
      return Tag::convert(isolate, info[kPositions[I]]);
    }
  }

  // Converts argument I, then the rest, each value made in place; the
  // first that fails has thrown, and the op ends there.
  template <std::size_t I, class... Values>
  [[gnu::always_inline]] static void convert_from(const Args& info, v8::Isolate* isolate, Values&... values) {
    if constexpr (I == sizeof...(P)) {
      finish(info, isolate, values...);
    } else {
      auto value = convert<I>(isolate, info);
      if (!value) return;
      convert_from<I + 1>(info, isolate, values..., *value);
    }
  }

  template <class... Values>
  [[gnu::always_inline]] static void finish(const Args& info, v8::Isolate* isolate, Values&... values) {
    KorvelOpState& state = korvel_op_state(isolate);
    if (auto refused = refusal<G>(state, values...)) return refused->throw_into(isolate);
    OpCall call{info, isolate, state};
    if constexpr (std::is_void_v<decltype(Body(call, std::move(values)...))>) {
      Body(call, std::move(values)...);
    } else {
      deliver(call, Body(call, std::move(values)...));
    }
  }
};

}  // namespace op_table_detail

// A row: the op `Name`, whose `Body` takes the parameters `P...` once the
// gate `G` lets the call through.
template <OpName Name, auto Body, Gate G, class... P>
constexpr OpRow op(const v8::CFunction* fast = nullptr) {
  return {Name.view(), &op_table_detail::OpEntry<Body, G, P...>::call, fast};
}

}  // namespace korvel::ops

// Guards of the builtins that turn one long text into many values: V8 does
// that work in one step the heap limit cannot stop, and past 2^27 values it
// aborts the process, however much memory there is. A long text is split by
// script code, which termination reaches; a text longer than the runtime
// takes is refused before a regular expression or the JSON parser walks it.

#include "script/js_runtime/web_globals_js.h"

namespace korvel::script::js_runtime {

const std::string_view kLongTextGuardsSource = R"JS((function (core) {
"use strict";
const longest = core.longestText;
const apply = Reflect.apply;
const call = Function.prototype.call;
const indexOf = call.bind(String.prototype.indexOf);
const slice = call.bind(String.prototype.slice);
const replace = (object, key, method) =>
  Object.defineProperty(object, key, { value: method, writable: true, enumerable: false, configurable: true });
const refuse = (what, length) => {
  throw new RangeError(`${what}: a text of ${length} characters is longer than this script engine takes (${longest})`);
};

// Below this length the builtin's single step stays short.
const splitInSteps = 1 << 20;
const split = String.prototype.split;
replace(String.prototype, "split", { split(separator, limit) {
  if (typeof this !== "string" || this.length <= splitInSteps || typeof separator !== "string" ||
      (limit !== undefined && typeof limit !== "number") || separator[Symbol.split] != null) {
    return apply(split, this, arguments);
  }
  const text = this;
  const most = limit === undefined ? 2 ** 32 - 1 : limit >>> 0;
  const parts = [];
  if (most === 0) return parts;
  if (separator === "") {
    const count = Math.min(text.length, most);
    for (let i = 0; i < count; i++) parts[i] = text[i];
    return parts;
  }
  let from = 0;
  for (let at = indexOf(text, separator, 0); at !== -1; at = indexOf(text, separator, from)) {
    parts[parts.length] = slice(text, from, at);
    if (parts.length === most) return parts;
    from = at + separator.length;
  }
  parts[parts.length] = slice(text, from);
  return parts;
} }.split);

for (const key of [Symbol.match, Symbol.replace, Symbol.split]) {
  const builtin = RegExp.prototype[key];
  replace(RegExp.prototype, key, { [key](string, ...rest) {
    const text = `${string}`;
    if (text.length > longest) refuse(`RegExp.prototype[${key.description}]`, text.length);
    return apply(builtin, this, [text, ...rest]);
  } }[key]);
}

const parse = JSON.parse;
replace(JSON, "parse", { parse(text, reviver) {
  const source = `${text}`;
  if (source.length > longest) refuse("JSON.parse", source.length);
  return apply(parse, JSON, arguments.length > 1 ? [source, reviver] : [source]);
} }.parse);
}))JS";

}  // namespace korvel::script::js_runtime

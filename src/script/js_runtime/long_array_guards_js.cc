// Guards of the builtins that walk a whole array in one step: V8 fills and
// sorts in native code that neither the watchdog's termination nor the heap
// limit reaches, so `new Array(2 ** 26).fill(x)` or a default sort of a
// huge array would run on (the fill until V8 aborts the process for its
// memory). Past a length where the builtin's step stays short the work is
// done by script code, which termination reaches; each keeps the order of
// reads, writes and errors the language gives it.

#include "script/js_runtime/web_globals_js.h"

namespace korvel::script::js_runtime {

const std::string_view kLongArrayGuardsSource = R"JS((function () {
"use strict";
const apply = Reflect.apply;
const trunc = Math.trunc;
const min = Math.min;
const max = Math.max;
const toObject = Object;
const isArray = Array.isArray;
const replace = (object, key, method) =>
  Object.defineProperty(object, key, { value: method, writable: true, enumerable: false, configurable: true });

const toLength = (value) => {
  const n = trunc(+value) || 0;
  return n <= 0 ? 0 : min(n, 2 ** 53 - 1);
};
const toInteger = (value) => trunc(+value) || 0;
// A relative index as fill and its kin take it: negative from the end.
const clampIndex = (relative, length) =>
  relative === -Infinity ? 0 : relative < 0 ? max(length + relative, 0) : min(relative, length);

// Below these lengths the builtin's single step stays short (a few tens of
// milliseconds); a default sort compares texts and costs the most a value.
const fillInSteps = 1 << 20;
const sortInSteps = 1 << 16;

const fill = Array.prototype.fill;
replace(Array.prototype, "fill", { fill(value, start, end) {
  if (this === null || this === undefined) return apply(fill, this, arguments);
  const object = toObject(this);
  const length = toLength(object.length);
  // An array's length is read without effect, so the builtin may read it again.
  if (length <= fillInSteps && isArray(object)) return apply(fill, object, [value, start, end]);
  let k = clampIndex(toInteger(start), length);
  const last = end === undefined ? length : clampIndex(toInteger(end), length);
  for (; k < last; k++) object[k] = value;
  return object;
} }.fill);
Object.defineProperty(Array.prototype.fill, "length", { value: 1 });

// The default order: undefined last (the builtin sees to that), the rest
// by their texts' code units.
const byText = (x, y) => {
  const a = `${x}`;
  const b = `${y}`;
  return a < b ? -1 : b < a ? 1 : 0;
};
const sort = Array.prototype.sort;
replace(Array.prototype, "sort", { sort(comparefn) {
  if ((comparefn !== undefined && typeof comparefn !== "function") || this === null || this === undefined) {
    return apply(sort, this, arguments);
  }
  const object = toObject(this);
  const length = toLength(object.length);
  if (length <= sortInSteps && isArray(object)) return apply(sort, object, arguments);
  // The present values, holes skipped, sorted as a dense array of our own
  // (the builtin then calls a script comparison for each pair), written
  // back in front and the rest deleted, so the holes keep their number.
  const items = [];
  for (let k = 0; k < length; k++) {
    if (k in object) items[items.length] = object[k];
  }
  apply(sort, items, [comparefn === undefined ? byText : comparefn]);
  const count = items.length;
  for (let j = 0; j < count; j++) object[j] = items[j];
  for (let j = count; j < length; j++) delete object[j];
  return object;
} }.sort);
}))JS";

}  // namespace korvel::script::js_runtime

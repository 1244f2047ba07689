// `vars` against real V8 and the runtime's real web storage: what each
// property operation stores and gives back, the write-through views of
// objects and arrays, that only "korvel.vars/" entries are variables, that
// a parsed value is reused until its stored text changes, and that the
// values outlive the runtime.

#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

class VarsTest : public KorvelOpsTest {};

TEST_F(VarsTest, PropertiesReadAndWriteTheStorageAsJson) {
  auto rt = make();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.vars = __korvel_user_api.vars;"
                     "globalThis.raw = (name) => localStorage.getItem('korvel.vars/' + name); 'ok'"),
            "ok");
  struct Case {
    const char* code;
    const char* result;
  } cases[] = {
      {"vars.a = 1; [vars.a, raw('a'), 'a' in vars].join()", "1,1,true"},
      {"vars.a = undefined; [vars.a, raw('a'), 'a' in vars].join()", ",,false"},
      {"vars.n = null; JSON.stringify([vars.n, raw('n'), 'n' in vars])", "[null,\"null\",true]"},
      {"vars.o = {x: 1}; const o = vars.o; vars.o.y = 2; o.z = 3; raw('o')", "{\"x\":1,\"y\":2,\"z\":3}"},
      {"vars.deep = {a: {b: [1]}}; vars.deep.a.b.push(2); delete vars.deep.a.c; raw('deep')", "{\"a\":{\"b\":[1,2]}}"},
      {"vars.list = []; vars.list.push(5); raw('list')", "[5]"},
      {"vars.when = new Date(0); vars.when", "1970-01-01T00:00:00.000Z"},
      {"vars.keep = 'old'; let t = 'no error'; try { vars.keep = 1n; } catch (e) { t = e.constructor.name; }"
       " [t, vars.keep].join()",
       "TypeError,old"},
      {"localStorage.setItem('korvel.vars/broken', '{'); [vars.broken, 'broken' in vars].join()", ",true"},
      {"delete vars.never; delete vars.keep; 'keep' in vars", "false"},
      {"const s = Symbol('s'); [vars[s], s in vars, Reflect.set(vars, s, 1), delete vars[s]].join()",
       ",false,false,true"},
      {"localStorage.setItem('other', 'x'); vars[7] = 'seven'; JSON.stringify(Object.keys(vars).sort())",
       "[\"7\",\"broken\",\"deep\",\"list\",\"n\",\"o\",\"when\"]"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(vars, 'o'))",
       "{\"value\":{\"x\":1,\"y\":2,\"z\":3},\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(*rt, c.code), c.result) << c.code;
  EXPECT_EQ(run(*rt, "localStorage.getItem('other')"), "x");
}

TEST_F(VarsTest, AStoredValueIsParsedOnceUntilItsTextChanges) {
  auto rt = make();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt,
                "globalThis.vars = __korvel_user_api.vars;"
                "globalThis.parses = 0;"
                "const parse = JSON.parse;"
                "JSON.parse = (text, reviver) => { parses++; return parse(text, reviver); };"
                "vars.big = {items: [1, 2, 3]}; 'ok'"),
            "ok");
  EXPECT_EQ(run(*rt, "[vars.big.items.length, vars.big.items[0], vars.big.items[2], parses].join()"), "3,1,3,1");
  // A write through a view keeps what it stored: no parse to read it again.
  EXPECT_EQ(run(*rt, "vars.big.items.push(4); [vars.big.items.length, parses].join()"), "4,1");
  // Another session of the server writes the entry: the next read sees it.
  EXPECT_EQ(run(*rt, "localStorage.setItem('korvel.vars/big', '{\"items\":[9]}');"
                     "[vars.big.items.join(), vars.big.items.join(), parses].join()"),
            "9,9,2");
  // An assignment forgets the parsed value; the next read parses what was stored.
  EXPECT_EQ(run(*rt, "const mine = {items: [7]}; vars.big = mine; mine.items.push(8);"
                     "[vars.big.items.join(), parses].join()"),
            "7,3");
}

TEST_F(VarsTest, ValuesOutliveTheRuntimeThatWroteThem) {
  {
    auto first = make();
    ASSERT_TRUE(first);
    ASSERT_EQ(run(*first, "__korvel_user_api.vars.target = {name: 'goblin'}; 'ok'"), "ok");
  }
  auto second = make();
  ASSERT_TRUE(second);
  EXPECT_EQ(run(*second, "__korvel_user_api.vars.target.name"), "goblin");
}

}  // namespace
}  // namespace korvel::ops::testing

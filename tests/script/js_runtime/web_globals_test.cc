// The web globals scripts expect, and the refusals of a sandboxed runtime.

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

using WebGlobalsTest = testing::RuntimeTest;

// One script and the text it must give. The scripts end in a string, turning numbers and booleans
// into text themselves with String(...), join or + ''.
struct Case {
  const char* code;
  const char* expected;
};

// The cases share one runtime and run in order. Most that need names of their own wrap them in an
// arrow function called on the spot, so a const u in one case cannot clash with a const u in
// another.
TEST_F(WebGlobalsTest, BehaveAsScriptsExpect) {
  auto rt = make_runtime();
  const Case cases[] = {
      // TextEncoder / TextDecoder
      {"Array.from(new TextEncoder().encode('h\u00e9\u20ac')).join(',')", "104,195,169,226,130,172"},
      {"new TextDecoder().decode(new Uint8Array([104, 195, 169, 226, 130, 172]))", "h\u00e9\u20ac"},
      {"new TextDecoder().decode(new Uint8Array([0xEF, 0xBB, 0xBF, 65]))", "A"},
      {"new TextDecoder('utf-8', { ignoreBOM: true }).decode(new Uint8Array([0xEF, 0xBB, 0xBF, 65])).length + ''", "2"},
      {"new TextDecoder().decode(new Uint8Array([65, 0xFF, 66]))", "A\uFFFDB"},
      {"try { new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array([0xC0, 0x80])); 'no' } catch (e) { e.name + ': ' + e.message }",
       "TypeError: The encoded data was not valid for encoding utf-8"},
      {"try { new TextDecoder('latin1'); 'no' } catch (e) { e.name }", "RangeError"},
      {"JSON.stringify(new TextEncoder().encodeInto('a\u00e9b', new Uint8Array(3)))", "{\"read\":2,\"written\":3}"},
      // atob / btoa
      {"btoa('hello, world')", "aGVsbG8sIHdvcmxk"},
      {"atob('aGVsbG8sIHdvcmxk')", "hello, world"},
      {"atob(' aGk= ')", "hi"},
      {"try { btoa('\u20ac'); 'no' } catch (e) { e.name + ' ' + (e instanceof DOMException) }", "InvalidCharacterError true"},
      {"try { atob('a'); 'no' } catch (e) { e.name }", "InvalidCharacterError"},
      // structuredClone
      {"(() => { const o = { d: new Date(0), m: new Map([[1, 'a']]), s: new Set([2]) }; o.self = o; const c = structuredClone(o);"
       " return [c !== o, c.self === c, c.d.getTime(), c.m.get(1), c.s.has(2)].join(','); })()",
       "true,true,0,a,true"},
      {"try { structuredClone(() => 1); 'no' } catch (e) { e.name + ' ' + (e instanceof DOMException) }", "DataCloneError true"},
      // URL and URLSearchParams
      {"new URL('HTTP://Example.COM:80/a/./b/../c?x=1#frag').href", "http://example.com/a/c?x=1#frag"},
      {"new URL('../d?q', 'https://h.test/a/b/c').href", "https://h.test/a/d?q"},
      {"(() => { const u = new URL('https://user:pw@h.test:8443/p?a=1&b=2#h');"
       " return [u.protocol, u.username, u.password, u.hostname, u.port, u.host, u.pathname, u.search, u.hash, u.origin].join('|'); })()",
       "https:|user|pw|h.test|8443|h.test:8443|/p|?a=1&b=2|#h|https://h.test:8443"},
      {"new URL('https://h.test/a b').pathname", "/a%20b"},
      {"new URL('file:///home/u/m.ts').pathname", "/home/u/m.ts"},
      {"try { new URL('not a url'); 'no' } catch (e) { e.name + ': ' + e.message }", "TypeError: Invalid URL: 'not a url'"},
      {"String(URL.canParse('/x')) + String(URL.canParse('/x', 'http://h'))", "falsetrue"},
      {"(() => { const u = new URL('https://h.test/p?a=1'); u.searchParams.append('b', 'x y'); u.searchParams.set('a', '2');"
       " return u.href; })()",
       "https://h.test/p?a=2&b=x+y"},
      {"(() => { const p = new URLSearchParams('a=1&b=%20&a=3&c'); return [p.getAll('a').join('+'), p.get('b'), p.get('c'), p.has('d'), p.size].join('|'); })()",
       "1+3| ||false|4"},
      {"new URLSearchParams({ q: 'a&b', n: 1 }).toString()", "q=a%26b&n=1"},
      {"(() => { const u = new URL('https://h.test/p'); u.hash = 'x'; u.search = 'k=v'; return u.href; })()",
       "https://h.test/p?k=v#x"},
      // Event, EventTarget, AbortController
      {"(() => { const t = new EventTarget(); const seen = []; const f = (e) => seen.push(e.type + ':' + (e.target === t));"
       " t.addEventListener('ping', f); t.addEventListener('ping', f); t.addEventListener('ping', () => seen.push('once'), { once: true });"
       " t.dispatchEvent(new Event('ping')); t.dispatchEvent(new Event('ping')); t.removeEventListener('ping', f);"
       " t.dispatchEvent(new Event('ping')); return seen.join(','); })()",
       "ping:true,once,ping:true"},
      {"(() => { const e = new Event('x', { cancelable: true }); const t = new EventTarget();"
       " t.addEventListener('x', (ev) => ev.preventDefault()); return String(t.dispatchEvent(e)) + e.defaultPrevented; })()",
       "falsetrue"},
      {"(() => { const c = new AbortController(); const seen = []; c.signal.addEventListener('abort', () => seen.push('abort'));"
       " c.signal.onabort = () => seen.push('onabort'); c.abort(); c.abort();"
       " return [c.signal.aborted, c.signal.reason.name, seen.join('+')].join('|'); })()",
       "true|AbortError|onabort+abort"},
      {"(() => { const t = new EventTarget(); const c = new AbortController(); let n = 0;"
       " t.addEventListener('x', () => n++, { signal: c.signal }); t.dispatchEvent(new Event('x')); c.abort();"
       " t.dispatchEvent(new Event('x')); return String(n); })()",
       "1"},
      {"try { AbortSignal.abort('why').throwIfAborted(); 'no' } catch (e) { e }", "why"},
      {"new CustomEvent('c', { detail: 7 }).detail + ''", "7"},
      // performance, console
      {"(() => { const a = performance.now(); const b = performance.now(); return String(a >= 0 && b >= a && performance.timeOrigin > 1.6e12); })()",
       "true"},
      {"console.log('%s has %d', 'x', 2, { a: [1] }); console.error(new Error('e')); typeof console.table", "function"},
  };
  // The loop has a single EXPECT for the whole table, so the script's text goes into the message
  // to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(eval(*rt, c.code), c.expected) << c.code;
}

TEST_F(WebGlobalsTest, BlobCryptoAndNodesGlobalsBehaveAsScriptsExpect) {
  auto rt = make_runtime();
  const Case cases[] = {
      // Blob: parts copied, sizes in bytes, slices relative, the type checked.
      {"(() => { const u = new Uint8Array([104, 105]); const b = new Blob(['h\u00e9', u, new Blob(['!'])], { type: 'Text/Plain' });"
       " u[0] = 0; return [b.size, b.type, b.slice(-3, -1).size, b.slice(3).type, String(b)].join('|'); })()",
       "6|text/plain|2||[object Blob]"},
      {"new Blob(['x'], { type: 'caf\u00e9' }).type", ""},
      {"try { new Blob('text'); 'no' } catch (e) { e.name }", "TypeError"},
      // crypto: an integer array filled in place, at most 64 KiB; v4 UUIDs.
      {"(() => { const a = new Uint32Array(8); return String(crypto.getRandomValues(a) === a && a.some((x) => x !== 0)); })()", "true"},
      {"try { crypto.getRandomValues(new Float64Array(2)); 'no' } catch (e) { e.name }", "TypeMismatchError"},
      {"try { crypto.getRandomValues(new Uint8Array(65537)); 'no' } catch (e) { e.name }", "QuotaExceededError"},
      {"(() => { const u = crypto.randomUUID(); return String(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u)"
       " && u !== crypto.randomUUID()); })()",
       "true"},
      // Node's globals, which its type declarations promise.
      {"[typeof process.env, typeof Buffer.from, global === globalThis, typeof setImmediate, typeof clearImmediate].join()",
       "object,function,true,function,function"},
      {"Buffer.from('hi').toString('base64')", "aGk="},
      {"(() => { globalThis.process = 5; return String(process); })()", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(*rt, c.code), c.expected) << c.code;
  // The readers answer later, as promises; an immediate runs after them.
  EXPECT_EQ(eval(*rt, "globalThis.out = ''; (async () => { const b = new Blob(['a\\r\\nb'], { endings: 'native' });"
                      " out = [await b.text(), (await b.bytes()).length, (await b.slice(1).arrayBuffer()).byteLength].join('|'); })();"
                      " setImmediate(() => { out += '|later'; }); 'started'"),
            "started");
  // The script gives 'started' while its async body may still be waiting, so out is sure to be
  // complete only once the runtime has drained.
  ASSERT_TRUE(drain(*rt));
  // Native line endings turn "a\r\nb" into "a\nb", 3 bytes, and slice(1) leaves 2. The "|later" at
  // the end proves the order: had the immediate run first, the body's assignment to out would have
  // overwritten it.
  EXPECT_EQ(eval(*rt, "out"), "a\nb|3|2|later");
  // A body read as a blob keeps its bytes and its media type, once.
  EXPECT_EQ(eval(*rt, "globalThis.out = ''; (async () => { const r = new Response('h\u00e9', { headers: { 'content-type': 'text/x-note' } });"
                      " const b = await r.blob(); const again = await r.blob().catch((e) => e.name);"
                      " const q = await new Request('https://a.example/', { method: 'POST', body: 'q' }).blob();"
                      " out = [b.size, b.type, await b.text(), again, q.type].join('|'); })(); 'started'"),
            "started");
  ASSERT_TRUE(drain(*rt));
  EXPECT_EQ(eval(*rt, "out"), "3|text/x-note|h\u00e9|TypeError|text/plain;charset=utf-8");
}

// Deno's file calls honour their options, and refuse one they do not know
// rather than drop it: an append is never an overwrite.
TEST_F(WebGlobalsTest, FileCallsHonourTheirOptionsOrRefuseThem) {
  // One runtime and two files serve the whole test: log.txt, which the first case creates, and
  // fresh.txt, which must stay absent until the last case in the table.
  auto rt = make_runtime();
  const std::string file = (home() / "log.txt").string();
  const std::string fresh = (home() / "fresh.txt").string();
  // Puts the real paths in place of @F@ and @N@. Each search starts again from the front, so the
  // loops end only if the paths do not contain the markers. The scripts hold the markers between
  // backticks: a path may contain quotes, but a backtick, a backslash or "${" would change the
  // script.
  auto fill = [&](std::string code) {
    for (auto at = code.find("@F@"); at != std::string::npos; at = code.find("@F@")) code.replace(at, 3, file);
    for (auto at = code.find("@N@"); at != std::string::npos; at = code.find("@N@")) code.replace(at, 3, fresh);
    return code;
  };
  // The order matters, since each case finds the files as the earlier ones left them. log.txt goes
  // from "one\ntwo\n" to "over", and the refusals that follow must leave it so, which the last
  // case but one reads back. The cases on fresh.txt expect NotFound or a refusal until the final
  // one creates it with createNew, which would fail if any of them had made the file.
  const Case cases[] = {
      {"Deno.writeTextFileSync(`@F@`, 'one\\n'); Deno.writeTextFileSync(`@F@`, 'two\\n', { append: true });"
       " Deno.readTextFileSync(`@F@`)",
       "one\ntwo\n"},
      {"Deno.writeTextFileSync(`@F@`, 'over', { append: false }); Deno.readTextFileSync(`@F@`)", "over"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { createNew: true }); 'no' } catch (e) {"
       " e.name + '|' + (e instanceof Deno.errors.AlreadyExists) }",
       "AlreadyExists|true"},
      {"try { Deno.writeTextFileSync(`@N@`, 'x', { create: false }); 'no' } catch (e) { e.name + '|' + (e instanceof Deno.errors.NotFound) }",
       "NotFound|true"},
      {"try { Deno.writeTextFileSync(`@N@`, 'x', { append: true, create: false }); 'no' } catch (e) { e.name }", "NotFound"},
      {"try { Deno.readTextFileSync(`@N@`); 'no' } catch (e) { e.name + '|' + (e instanceof Deno.errors.NotFound) }",
       "NotFound|true"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { truncate: true }); 'no' } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Deno.writeTextFileSync: the option \"truncate\" is not supported (supported: append, create, createNew, mode, signal)"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', 'a'); 'no' } catch (e) { e.name }", "TypeError"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { mode: 'rw' }); 'no' } catch (e) { e.name }", "TypeError"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { signal: AbortSignal.abort() }); 'no' } catch (e) { e.name }", "AbortError"},
      // A flag that is not a boolean is refused before anything is written:
      // "yes" would otherwise overwrite, a falsy 0 would otherwise append.
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { append: 'yes' }); 'no' } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Deno.writeTextFileSync: the option \"append\" must be true or false"},
      {"try { Deno.writeTextFileSync(`@F@`, 'x', { create: 0 }); 'no' } catch (e) { e.name }", "TypeError"},
      {"try { Deno.writeTextFileSync(`@N@`, 'x', { createNew: 'true' }); 'no' } catch (e) { e.name }", "TypeError"},
      {"Deno.readTextFileSync(`@F@`)", "over"},
      {"Deno.writeTextFileSync(`@N@`, 'new', { createNew: true, mode: 0o640 }); Deno.readTextFileSync(`@N@`)", "new"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(*rt, fill(c.code)), c.expected) << c.code;
  // 0o640 is read and write for the owner and read for the group. The mask keeps the nine
  // permission bits and drops set-id and sticky bits. The process umask still applies on creation:
  // 022 or 027 takes nothing away from 640, but 077 would remove the group's read bit and fail
  // this check.
  EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  // The promise form must report bad options by rejecting. If it threw at the call instead, the
  // catch would never be attached and the script would not reach 'ok'. Both options are wrong
  // here, and a TypeError is right for either.
  EXPECT_EQ(eval(*rt, fill("globalThis.r = ''; Deno.writeTextFile(`@F@`, 'x', { append: 1, bogus: 2 })"
                           ".catch((e) => { r = e.name; }); 'ok'")),
            "ok");
  // The handler that sets r runs as a promise job, so the runtime is drained before r is read.
  ASSERT_TRUE(drain(*rt));
  EXPECT_EQ(eval(*rt, "r"), "TypeError");
  // Two handlers, so that a write which went ahead shows up as 'written' and not as an empty r.
  // The message must name the function called, here without the Sync of the earlier cases.
  EXPECT_EQ(eval(*rt, fill("globalThis.r = ''; Deno.writeTextFile(`@F@`, 'x', { append: 'yes' })"
                           ".then(() => { r = 'written'; }, (e) => { r = e.message; }); 'ok'")),
            "ok");
  ASSERT_TRUE(drain(*rt));
  EXPECT_EQ(eval(*rt, "r"), "Deno.writeTextFile: the option \"append\" must be true or false");
  // Neither rejected call may have touched the file: it still holds what the second case of the
  // table wrote.
  EXPECT_EQ(eval(*rt, fill("Deno.readTextFileSync(`@F@`)")), "over");
}

// A stack shows the frames the script and the builtins made: none of the
// runtime's own guards, and no name V8 made up for an anonymous callback
// from the call's later arguments.
TEST_F(WebGlobalsTest, StacksShowTheScriptsOwnFrames) {
  auto rt = make_runtime();
  const Case cases[] = {
      // The builtin's frame, then the caller's.
      {"try { JSON.parse('{'); 'no' } catch (e) { e.stack.split('\\n').slice(1, 3).map((l) => l.trim().split(' (')[0]).join('|') }",
       "at JSON.parse|at <file>"},
      // A reviver that throws: its frame, the builtin's, the caller's.
      {"try { JSON.parse('[1]', function reviver() { throw new Error('r'); }); 'no' } catch (e) {"
       " e.stack.split('\\n').slice(1, 4).map((l) => l.trim().split(' (')[0]).join('|') }",
       "at Array.reviver|at JSON.parse|at <file>"},
      {"try { /a/[Symbol.split](7); 'x'.replace(/x/, () => { throw new Error('in replace'); }); 'no' } catch (e) {"
       " String(e.stack.includes('guards')) }",
       "false"},
      // The arrow is anonymous; the call that took it keeps its own name.
      {"function createAlias(p, f, o) { return f(); }"
       " try { createAlias('^x$', () => { throw new Error('e'); }, { name: 'x' }); 'no' } catch (e) {"
       " e.stack.split('\\n').slice(1, 3).map((l) => l.trim().split(' (')[0]).join('|') }",
       "at <file>|at createAlias"},
      // A function's own name stays.
      {"function createTimer(f, o) { return f(); }"
       " try { createTimer(function tick() { throw new Error('e'); }, { name: 'x' }); 'no' } catch (e) {"
       " e.stack.split('\\n')[1].trim().split(' (')[0] }",
       "at tick"},
  };
  for (const auto& c : cases) {
    std::string got = eval(*rt, c.code);
    // A frame without a name is its place alone: "at <place>".
    for (std::size_t at = 0; (at = got.find("at ", at)) != std::string::npos; at += 3) {
      // A frame runs to the next '|' or, for the last one, to the end of the text.
      const std::size_t end = got.find('|', at);
      const std::string frame = got.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
      if (frame.find(':') != std::string::npos && frame.find(' ') == std::string::npos) {
        got.replace(at + 3, frame.size(), "<file>");
      }
    }
    EXPECT_EQ(got, c.expected) << c.code;
  }
}

// The same reads and variables are tried in a runtime with narrow grants and then in one without a
// permission container, so a refusal in the first can only come from its grants.
TEST_F(WebGlobalsTest, SandboxRefusesFilesAndVariablesItWasNotGranted) {
  // secret.txt lies beside the granted folder and not in it, which lets one case reach it through
  // "..".
  const auto granted = home() / "granted";
  std::filesystem::create_directories(granted);
  test::write_text_file(granted / "notes.txt", "inside");
  test::write_text_file(home() / "secret.txt", "outside");
  ::setenv("KORVEL_TEST_GRANTED", "visible", 1);
  ::setenv("KORVEL_TEST_HIDDEN", "hidden", 1);

  PermissionOptions grants;
  // Each list names exactly what is allowed. Nothing is set for run or ffi, and the cases below
  // expect both to be refused.
  grants.allow_read = std::vector<std::string>{granted.string()};
  grants.allow_write = std::vector<std::string>{granted.string()};
  grants.allow_env = std::vector<std::string>{"KORVEL_TEST_GRANTED"};
  ScriptRuntimeOptions options;
  options.permissions = PermissionContainer::from_options(grants);
  auto sandbox = make_runtime(std::move(options));

  const std::string inside = (granted / "notes.txt").string();
  const std::string outside = (home() / "secret.txt").string();
  // Calls f and describes what it throws: the name, whether it is Deno's own PermissionDenied
  // class, and the message. When nothing is thrown it returns f's result, so a read that slips
  // through shows the file's text in the failure.
  const std::string refused =
      "(f) => { try { return String(f()); } catch (e) { return e.name + '|' + (e instanceof Deno.errors.PermissionDenied) + '|' + e.message; } }";
  // The path with ".." begins with the granted folder's name but leads out of it, so comparing the
  // beginnings of the texts would let it pass; it must be refused, and the message repeats the
  // path as the script wrote it.
  const Case cases[] = {
      {"Deno.readTextFileSync(`@INSIDE@`)", "inside"},
      {"(@REFUSED@)(() => Deno.readTextFileSync(`@OUTSIDE@`))", "PermissionDenied|true|Requires read access to \"@OUTSIDE@\""},
      {"(@REFUSED@)(() => Deno.readTextFileSync(`@GRANTED@/../secret.txt`))",
       "PermissionDenied|true|Requires read access to \"@GRANTED@/../secret.txt\""},
      {"(@REFUSED@)(() => Deno.writeTextFileSync(`@OUTSIDE@`, 'x'))", "PermissionDenied|true|Requires write access to \"@OUTSIDE@\""},
      {"Deno.env.get('KORVEL_TEST_GRANTED')", "visible"},
      {"(@REFUSED@)(() => Deno.env.get('KORVEL_TEST_HIDDEN'))",
       "PermissionDenied|true|Requires env access to \"KORVEL_TEST_HIDDEN\""},
      {"(@REFUSED@)(() => new Deno.Command('sh'))", "PermissionDenied|true|Requires run access to \"sh\""},
      {"(@REFUSED@)(() => Deno.dlopen('libc.so.6'))", "PermissionDenied|true|Requires ffi access to \"libc.so.6\""},
  };
  // Used on the expected texts as well as on the scripts, because the messages quote the same
  // paths.
  auto fill = [&](std::string code) {
    // Goes on searching after the inserted value, so a value that contained its own key could not
    // make the loop run forever.
    auto replace = [&](std::string_view key, const std::string& value) {
      for (auto at = code.find(key); at != std::string::npos; at = code.find(key, at + value.size())) {
        code.replace(at, key.size(), value);
      }
    };
    // @REFUSED@ goes first; its text holds none of the other markers, so the later steps leave it
    // alone.
    replace("@REFUSED@", refused);
    replace("@INSIDE@", inside);
    replace("@OUTSIDE@", outside);
    replace("@GRANTED@", granted.string());
    return code;
  };
  for (const auto& c : cases) EXPECT_EQ(eval(*sandbox, fill(c.code)), fill(c.expected)) << c.code;
  // The grant for a folder also covers a file in it that does not exist yet, for writing and then
  // for reading.
  EXPECT_EQ(eval(*sandbox, fill("Deno.writeTextFileSync(`@GRANTED@/new.txt`, 'written'); Deno.readTextFileSync(`@GRANTED@/new.txt`)")),
            "written");

  // The main isolate runs the user's own code: everything is granted, but
  // subprocesses and foreign functions still fail cleanly.
  auto main = make_runtime();
  // The very read the sandbox refused works here, which shows that the file was there and readable
  // all along.
  EXPECT_EQ(eval(*main, fill("Deno.readTextFileSync(`@OUTSIDE@`)")), "outside");
  EXPECT_EQ(eval(*main, "Deno.env.get('KORVEL_TEST_HIDDEN')"), "hidden");
  // The second field is false: this is a plain Error and not PermissionDenied, since no grant
  // would make the call work.
  EXPECT_EQ(eval(*main, fill("(@REFUSED@)(() => new Deno.Command('sh'))")),
            "Error|false|korvel: scripts cannot start subprocesses");
  ::unsetenv("KORVEL_TEST_GRANTED");
  ::unsetenv("KORVEL_TEST_HIDDEN");
}

}  // namespace
}  // namespace korvel::script::js_runtime

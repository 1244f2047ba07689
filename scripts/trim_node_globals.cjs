#!/usr/bin/env node
// Copies the Node type declarations without the globals that korvel's script
// runtime does not have, so an editor refuses what would be a ReferenceError
// at run time. Only declarations in the global scope go (a plain script file's
// top level, or a `declare global` block); the modules' own exports stay.
// Fails when a name to leave out is declared nowhere, so a newer copy of the
// declarations cannot bring a global back unnoticed.
//
//   trim_node_globals.cjs TYPESCRIPT.js FROM_FOLDER TO_FOLDER NAMES_FILE
"use strict";
const fs = require("fs");
const path = require("path");

const [typescriptJs, from, to, namesFile] = process.argv.slice(2);
const ts = require(path.resolve(typescriptJs));
const names = new Set(
  fs.readFileSync(namesFile, "utf8").split("\n").map((l) => l.replace(/#.*/, "").trim()).filter(Boolean),
);
const found = new Set();

function declaredName(st) {
  if (ts.isVariableStatement(st)) {
    const ds = st.declarationList.declarations;
    return ds.length === 1 && ts.isIdentifier(ds[0].name) ? ds[0].name.text : undefined;
  }
  if ((ts.isFunctionDeclaration(st) || ts.isInterfaceDeclaration(st)) && st.name) return st.name.text;
  return undefined;
}

// The ranges of `statements` (and of the global blocks inside modules) to cut.
function collect(sf, statements, inGlobal, cuts) {
  for (const st of statements) {
    if (ts.isModuleDeclaration(st) && st.body && ts.isModuleBlock(st.body)) {
      const global = (st.flags & ts.NodeFlags.GlobalAugmentation) !== 0;
      // A namespace holds types under its own name, never globals.
      if (global || ts.isStringLiteral(st.name)) collect(sf, st.body.statements, global, cuts);
      continue;
    }
    const name = inGlobal ? declaredName(st) : undefined;
    if (name !== undefined && names.has(name)) {
      found.add(name);
      cuts.push([st.getStart(sf, true), st.end]);
    }
  }
}

function trimmed(file, text) {
  const sf = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
  const cuts = [];
  collect(sf, sf.statements, !ts.isExternalModule(sf), cuts);
  let out = text;
  for (const [start, end] of cuts.sort((a, b) => b[0] - a[0])) out = out.slice(0, start) + out.slice(end);
  return out;
}

(function copy(src, dst) {
  fs.mkdirSync(dst, { recursive: true });
  for (const e of fs.readdirSync(src, { withFileTypes: true })) {
    const s = path.join(src, e.name);
    const d = path.join(dst, e.name);
    if (e.isDirectory()) {
      copy(s, d);
    } else if (e.isFile()) {
      const text = fs.readFileSync(s, "utf8");
      fs.writeFileSync(d, e.name.endsWith(".d.ts") ? trimmed(s, text) : text);
    }
  }
})(from, to);

const missing = [...names].filter((n) => !found.has(n));
if (missing.length > 0) {
  console.error(`trim_node_globals: not declared in ${from}: ${missing.join(", ")}`);
  process.exit(1);
}

#!/usr/bin/env node
// Copies the Node type declarations without the globals, and the members of
// global interfaces, that korvel's script runtime does not have, so an editor
// refuses what would be a ReferenceError or a TypeError at run time. Only
// declarations in the global scope go (a plain script file's top level, or a
// `declare global` block, and the namespaces inside them); the modules' own
// exports stay. A plain name leaves out a global; "Interface.member" (the
// interface named as from the global scope, "NodeJS.Process.chdir") leaves
// out every signature of that member. Fails when a name to leave out is
// declared nowhere, so a newer copy of the declarations cannot bring one back
// unnoticed.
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

// "NodeJS.Process.chdir" -> members.get("NodeJS.Process") holds "chdir".
const members = new Map();
for (const name of names) {
  const dot = name.lastIndexOf(".");
  if (dot < 0) continue;
  const owner = name.slice(0, dot);
  if (!members.has(owner)) members.set(owner, new Set());
  members.get(owner).add(name.slice(dot + 1));
}

function memberName(member) {
  return member.name && (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name)) ? member.name.text : undefined;
}

function declaredName(st) {
  if (ts.isVariableStatement(st)) {
    const ds = st.declarationList.declarations;
    return ds.length === 1 && ts.isIdentifier(ds[0].name) ? ds[0].name.text : undefined;
  }
  if ((ts.isFunctionDeclaration(st) || ts.isInterfaceDeclaration(st)) && st.name) return st.name.text;
  return undefined;
}

function cutMembers(sf, st, owner, cuts) {
  const cut = members.get(owner);
  if (cut === undefined) return;
  for (const member of st.members) {
    const m = memberName(member);
    if (m === undefined || !cut.has(m)) continue;
    found.add(`${owner}.${m}`);
    cuts.push([member.getStart(sf, true), member.end]);
  }
}

// The ranges of `statements` (and of the global blocks inside modules) to
// cut. `prefix` is the namespace path from the global scope ("NodeJS."), or
// undefined outside it. At the top of a module file, `local` is set: its
// interfaces are what the global ones of the same name extend (the web
// globals' Event), so they lose the same members.
function collect(sf, statements, prefix, cuts, local = false) {
  for (const st of statements) {
    if (ts.isModuleDeclaration(st) && st.body && ts.isModuleBlock(st.body)) {
      if ((st.flags & ts.NodeFlags.GlobalAugmentation) !== 0) {
        collect(sf, st.body.statements, "", cuts);
      } else if (ts.isStringLiteral(st.name)) {
        collect(sf, st.body.statements, undefined, cuts);
      } else if (prefix !== undefined) {
        // A namespace holds types under its own name, never globals, but
        // its interfaces may lose members and its values go by their path
        // ("setTimeout.__promisify__").
        collect(sf, st.body.statements, `${prefix}${st.name.text}.`, cuts);
      }
      continue;
    }
    if (local && ts.isInterfaceDeclaration(st)) cutMembers(sf, st, st.name.text, cuts);
    if (prefix === undefined) continue;
    const name = ts.isImportEqualsDeclaration(st) ? st.name.text : declaredName(st);
    if (name !== undefined && names.has(prefix + name)) {
      found.add(prefix + name);
      cuts.push([st.getStart(sf, true), st.end]);
      continue;
    }
    // The re-export of a value cut above goes with it.
    if (ts.isExportDeclaration(st) && st.exportClause && ts.isNamedExports(st.exportClause) &&
        st.exportClause.elements.every((e) => names.has(prefix + e.name.text))) {
      cuts.push([st.getStart(sf, true), st.end]);
      continue;
    }
    if (ts.isInterfaceDeclaration(st)) cutMembers(sf, st, prefix + st.name.text, cuts);
  }
}

function trimmed(file, text) {
  const sf = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
  const cuts = [];
  const module = ts.isExternalModule(sf);
  collect(sf, sf.statements, module ? undefined : "", cuts, module);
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

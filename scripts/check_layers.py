#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header of a higher layer, or
includes Qt outside the layers allowed to. The layers are listed, bottom
first, in scripts/layers.txt.

  check_layers.py [--root DIR]   check DIR (the checkout by default)
  check_layers.py --self-test    plant bad includes in a scratch tree and
                                 check that each one is caught
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r'^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$|q[a-z]+\.h$)')
SOURCE_EXT = ('.h', '.hpp', '.cc', '.cpp')


def read_layers(path):
    """The layers bottom first, each as (its folders, whether it may use Qt)."""
    layers = []
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].split()
        if line:
            folders = tuple(word for word in line if word != 'qt')
            layers.append((folders, 'qt' in line))
    return layers


def layer_name(layer):
    return ' '.join(layer[0])


def layer_of(rel_dir, layers):
    """Index of the layer with the longest folder that prefixes rel_dir, or None."""
    best, best_len = None, -1
    for i, (folders, _) in enumerate(layers):
        for name in folders:
            if (rel_dir == name or rel_dir.startswith(name + '/')) and len(name) > best_len:
                best, best_len = i, len(name)
    return best


def check(root, layers):
    src = os.path.join(root, 'src')
    problems = []
    for dirpath, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            own = layer_of(os.path.dirname(rel), layers)
            if own is None:
                problems.append(f'{rel}: its folder belongs to no layer (add it to scripts/layers.txt)')
                continue
            own_name, own_qt = layer_name(layers[own]), layers[own][1]
            with open(path, encoding='utf-8', errors='replace') as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    if kind == '<' and QT_HEADER.match(header) and not own_qt:
                        problems.append(f'{rel}:{lineno}: Qt header <{header}> in {own_name}, which must not use Qt')
                    if kind != '"':
                        continue
                    target = layer_of(os.path.dirname(header), layers)
                    if target is not None and target > own:
                        problems.append(f'{rel}:{lineno}: {own_name} includes "{header}" of the higher layer '
                                        f'{layer_name(layers[target])}')
    return problems


def self_test(root):
    layers = read_layers(os.path.join(root, 'scripts', 'layers.txt'))
    planted = {
        'upward include': ('core/lines/planted.h', '#include "core/runtime/inner.h"\n'),
        'Qt below ui': ('core/store/planted.cc', '#include <QString>\n'),
        'Qt module header below ui': ('base/planted.cc', '#include <QtCore/qobject.h>\n'),
        'folder with no layer': ('nowhere/planted.h', '#include "base/error.h"\n'),
        'ui widgets including the sessions': ('ui/terminal/planted.h', '#include "ui/sessions/managed_session.h"\n'),
        'ui vocabulary including a window': ('ui/window_kit/planted.h',
                                             '#include "ui/windows/korvel_window/korvel_window.h"\n'),
        'window kit including the view kit': ('ui/window_kit/planted.cc', '#include "ui/view_kit/button.h"\n'),
        'view kit including a window': ('ui/view_kit/planted.h', '#include "ui/windows/korvel_window/korvel_window.h"\n'),
        'view kit including the sessions': ('ui/view_kit/planted.cc', '#include "ui/sessions/managed_session.h"\n'),
        'ui sessions including the application': ('ui/sessions/planted.cc', '#include "ui/app/korvel.h"\n'),
        'ui folder with no layer': ('ui/nowhere/planted.h', '#include "ui/window_kit/task.h"\n'),
        'script packages including the runtime': ('script/package/planted.h',
                                                  '#include "script/js_runtime/script_runtime.h"\n'),
        'script modules including the inspector': ('script/modules/planted.cc',
                                                   '#include "script/inspector/script_inspector.h"\n'),
        'script runtime including the module loader': ('script/js_runtime/planted.cc',
                                                       '#include "script/modules/script_module_loader.h"\n'),
        'map model including the api': ('cloud/map/planted.h', '#include "cloud/api/cloud_api_client.h"\n'),
        'map model including http': ('cloud/map/form/planted.cc', '#include "cloud/http/http_client.h"\n'),
        'wire including the api': ('cloud/wire/planted.h', '#include "cloud/api/request_core.h"\n'),
        'api including the back-ends': ('cloud/api/planted.cc', '#include "cloud/backends/mapper_backend.h"\n'),
        'back-ends including the mapper': ('cloud/backends/cached/planted.cc', '#include "cloud/mapper/mapper.h"\n'),
        'mapper including the cloud map back-end': ('cloud/mapper/planted.h', '#include "cloud/maps/cloud_mapper.h"\n'),
        'mapper including the registry': ('cloud/mapper/planted.cc',
                                          '#include "cloud/registry/package_api_client.h"\n'),
        'cloud folder with no layer': ('cloud/nowhere/planted.h', '#include "cloud/map/room.h"\n'),
    }
    fine = {
        'downward include': ('core/runtime/fine.h', '#include "core/lines/styled_line.h"\n#include <vector>\n'),
        'Qt in ui': ('ui/app/fine.cc', '#include <QWidget>\n#include "core/session/session_id.h"\n'),
        'ui window including sessions and vocabulary': ('ui/windows/korvel_window/fine.h',
                                                        '#include "ui/sessions/managed_session.h"\n'
                                                        '#include "ui/window_kit/task.h"\n'),
        'a window on the view kit': ('ui/components/connect/fine.cc', '#include "ui/view_kit/region.h"\n'),
        'view kit on the window kit': ('ui/view_kit/fine.h', '#include "ui/window_kit/task.h"\n'),
        'script modules on the runtime and the packages': ('script/modules/fine.cc',
                                                           '#include "script/js_runtime/source_map.h"\n'
                                                           '#include "script/package/manifest.h"\n'),
        'script inspector on the runtime': ('script/inspector/fine.cc', '#include "script/js_runtime/script_runtime.h"\n'),
        'http and wire sharing a layer': ('cloud/http/fine.cc', '#include "cloud/wire/wire_record.h"\n'
                                                                '#include "cloud/map/room.h"\n'),
        'cloud map back-end on the mapper and the registry': ('cloud/maps/fine.cc',
                                                              '#include "cloud/mapper/mapper.h"\n'
                                                              '#include "cloud/registry/package_api_client.h"\n'),
        'core on the cloud': ('core/store/fine.cc', '#include "cloud/maps/cloud_mapper.h"\n'),
    }
    failures = 0
    for label, cases, want_problem in (('caught', planted, True), ('accepted', fine, False)):
        for what, (rel, text) in cases.items():
            with tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, 'src', rel)
                os.makedirs(os.path.dirname(path))
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(text)
                found = check(tmp, layers)
            if bool(found) != want_problem:
                failures += 1
                print(f'self-test: {what} was not {label}: {found}')
    # And the real tree passes.
    real = check(root, layers)
    for p in real:
        print(p)
    if failures or real:
        return 1
    print('self-test: every planted include caught, the tree is clean')
    return 0


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if '--root' in argv:
        root = argv[argv.index('--root') + 1]
    if '--self-test' in argv:
        return self_test(root)
    problems = check(root, read_layers(os.path.join(root, 'scripts', 'layers.txt')))
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} layering problem(s)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

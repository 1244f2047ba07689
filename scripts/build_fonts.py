#!/usr/bin/python3
"""Prepares the embedded fonts for Qt's resource compiler.

  build_fonts.py MANIFEST NODE_MODULES OUT_DIR

For each font of the manifest (assets/fonts/fonts.txt): unpacks WOFF2 with
Debian's woff2_decompress (Qt's font loader takes TrueType and OpenType),
renames the family where the file's own name differs from the manifest's,
and writes the font and its licence text side by side into OUT_DIR. Needs
Debian's python3-fonttools, hence /usr/bin/python3.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

WINDOWS_EN = (3, 1, 0x409)
MAC_ROMAN = (1, 0, 0)


def read_manifest(path):
    fonts = []
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        family, style, font, licence = (part.strip() for part in line.split('|'))
        fonts.append((family, style, font, licence))
    return fonts


def output_name(font_path):
    stem, ext = os.path.splitext(os.path.basename(font_path))
    return stem + ('.otf' if ext == '.otf' else '.ttf')


def family_of(font):
    names = font['name']
    for name_id in (16, 1):
        record = names.getName(name_id, *WINDOWS_EN) or names.getName(name_id, *MAC_ROMAN)
        if record is not None:
            return str(record)
    return None


def rename_family(font, family, style):
    names = font['name']
    has_typographic = names.getName(16, *WINDOWS_EN) is not None or names.getName(16, *MAC_ROMAN) is not None
    postscript = (family + '-' + style).replace(' ', '')
    for platform in (WINDOWS_EN, MAC_ROMAN):
        if names.getName(1, *platform) is None:
            continue
        names.setName(family, 1, *platform)
        names.setName(family + ' ' + style, 4, *platform)
        names.setName(postscript, 6, *platform)
        if has_typographic:
            names.setName(family, 16, *platform)
    if 'CFF ' in font:
        cff = font['CFF '].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FamilyName = family
        top.FullName = family + ' ' + style


def build(manifest, modules, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for family, style, font_path, licence in read_manifest(manifest):
        source = os.path.join(modules, font_path)
        target = os.path.join(out_dir, output_name(font_path))
        with tempfile.TemporaryDirectory() as scratch:
            if font_path.endswith('.woff2'):
                packed = os.path.join(scratch, os.path.basename(font_path))
                shutil.copyfile(source, packed)
                subprocess.run(['woff2_decompress', packed], check=True, stdout=subprocess.DEVNULL)
                source = packed[:-len('.woff2')] + '.ttf'
            font = TTFont(source)
            if family_of(font) != family:
                rename_family(font, family, style)
            font.save(target)
        shutil.copyfile(os.path.join(modules, licence), os.path.splitext(target)[0] + '.LICENSE.txt')


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build(*sys.argv[1:])

#!/usr/bin/env python3
"""Groups a target's sources into unity batches that cannot change meaning.

A unity batch compiles several .cpp files as one translation unit, so a
name one file declares at namespace scope is visible to the files after it,
and so is every header an earlier file included. Two files that both declare
a function `helper`, or a file whose local `helper` meets a `helper` from a
header only its neighbour includes, would form one overload set, and a call
could silently pick the other function. A file's new names are the ones it
declares at namespace scope (functions, types, variables, tests, macros left
defined) that none of its own project headers declare; two files share a
group only when neither's new names meet the other's new names or the names
of the headers the other includes, and when their aliases (namespace and type
aliases, which may repeat for one target) name no other target or name. A file that opens a namespace
with a using-directive is compiled alone. The grouping follows the source
order (neighbouring files share most headers) and caps each group by an
estimated compile cost.

Usage: unity_groups.py OUTPUT.cmake PREFIX MAX_FILES MAX_WEIGHT SOURCE...
writes set_source_files_properties() calls for CMake's GROUP unity mode.
"""
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE_DIRS = [os.path.join(ROOT, d) for d in ('bindings/src', 'core/src', 'core/include', 'facade/src', 'lstsq/src')]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Namespace-scope declarations start in column 0 in this code base; member
# definitions (Class::name) introduce no name and are skipped.
FUNC = re.compile(r'^(?!(?:return|namespace|using|typedef|template|case|default|else|if|for|while|switch|do)\b)'
                  r'[^\s#/}{(][^(;=]*?(?<![\w:~])(~?\w+|operator\s*\S+?)\s*\(')
TYPE = re.compile(r'^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)')
ALIAS = re.compile(r'^using\s+(\w+)\s*=')
VAR = re.compile(r'^(?:(?:static|inline|constexpr|constinit|const|thread_local|extern)\s+)+[\w:<>,\s*&]*?(\w+)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|;)')
TEST = re.compile(r'^(?:TEST|TEST_F|TEST_P|TYPED_TEST)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)')
DEFINE = re.compile(r'^\s*#\s*define\s+(\w+)')
UNDEF = re.compile(r'^\s*#\s*undef\s+(\w+)')
USING_NS = re.compile(r'^using\s+namespace\b')
STRIP = re.compile(r'//.*$')


NS_OPEN = re.compile(r'namespace\s*([\w:]*)\s*\{')
NS_CLOSE = re.compile(r'^\}\s*//\s*(?:namespace|anonymous)')
NS_ALIAS = re.compile(r'^namespace\s+(\w+)\s*=')


def scan(path):
    """Names the file leaves at namespace scope: (internal, defined, declared, must stay alone).

    Internal names (anonymous namespace, static) are never the entity a
    header declares under the same name; a defined external name may be the
    definition of what a header or another file declares.
    """
    names, internal, declared, macros = set(), set(), set(), set()
    aliases = {}
    namespaces = []  # True for an anonymous namespace
    alone = False
    in_block_comment = False
    with open(path, encoding='utf-8', errors='replace') as handle:
        for raw in handle:
            line = raw.rstrip('\n')
            if in_block_comment:
                if '*/' in line:
                    in_block_comment = False
                continue
            if line.startswith('/*'):
                in_block_comment = '*/' not in line
                continue
            line = STRIP.sub('', line)
            m = DEFINE.match(line)
            if m:
                macros.add(m.group(1))
                continue
            m = UNDEF.match(line)
            if m:
                macros.discard(m.group(1))
                continue
            if not line or line[0].isspace():
                continue
            if USING_NS.match(line):
                alone = True
                continue
            m = NS_ALIAS.match(line) or ALIAS.match(line)
            if m:
                # An alias may be repeated for the same target, so only an
                # alias of the same name for another target keeps two files
                # apart.
                aliases[m.group(1)] = ' '.join(line.split('=', 1)[1].split())
                continue
            if line.startswith('namespace'):
                namespaces.extend(not name for name in NS_OPEN.findall(line))
                continue
            if NS_CLOSE.match(line):
                if namespaces:
                    namespaces.pop()
                continue
            target = internal if (any(namespaces) or line.startswith('static ')) else names
            m = TEST.match(line)
            if m:
                target.add(f'{m.group(1)}_{m.group(2)}_Test')
                continue
            m = TYPE.match(line)
            if m:
                target.add(m.group(1))
            else:
                m = FUNC.match(line)
                if m and '::' not in line.split('(')[0].split()[-1]:
                    name = m.group(1).replace(' ', '')
                    if target is names and line.rstrip().endswith(';'):
                        declared.add(name)  # a declaration: another file's definition is the same function
                    else:
                        target.add(name)
                    continue
                m = VAR.match(line)
                if m:
                    target.add(m.group(1))
    return internal | {'#' + name for name in macros}, names, declared, aliases, alone


_header_names = {}

# Free functions of the standard library reach a call through argument-
# dependent lookup once any file of a batch includes their header, so a file
# whose own function shares such a name (`transform`, `norm`, `clamp`) could
# find the library's instead: such a file is compiled alone. libstdc++ puts
# namespace-scope functions at two or four spaces of indent, members deeper.
STD_FUNCTION = re.compile(r'^(?: {2}| {4})([a-z][a-z0-9_]*)\(')
STD_SKIP = {'tr1', 'tr2', 'ext', 'experimental', 'debug', 'parallel', 'pstl', 'profile', 'backward'}


def standard_names():
    roots = sorted(glob.glob('/usr/include/c++/[0-9]*'), key=lambda d: [int(x) for x in re.findall(r'\d+', d)])
    if not roots:
        return None
    names = set()
    for dirpath, dirnames, filenames in os.walk(roots[-1]):
        dirnames[:] = [d for d in dirnames if d not in STD_SKIP]
        for filename in filenames:
            with open(os.path.join(dirpath, filename), encoding='utf-8', errors='replace') as handle:
                for line in handle:
                    m = STD_FUNCTION.match(line)
                    if m:
                        names.add(m.group(1))
    return names


def header_closure(path):
    """The project headers `path` includes, directly or through other headers."""
    seen = set()
    stack = [path]
    while stack:
        current = stack.pop()
        here = os.path.dirname(current)
        with open(current, encoding='utf-8', errors='replace') as handle:
            for line in handle:
                m = INCLUDE.match(line)
                if not m:
                    continue
                for base in [here] + INCLUDE_DIRS:
                    candidate = os.path.normpath(os.path.join(base, m.group(1)))
                    if os.path.isfile(candidate):
                        if candidate not in seen:
                            seen.add(candidate)
                            stack.append(candidate)
                        break
    return seen


def visible_names(path):
    """(new names, names merely visible, must stay alone) of one source.

    New names are its internal names and the external functions it defines
    that none of its headers declare; visible names are its declarations and
    everything its project headers declare.
    """
    internal, defined, declared, aliases, alone = scan(path)
    from_headers = set()
    for header in header_closure(path):
        if header not in _header_names:
            found = scan(header)
            _header_names[header] = found[0] | found[1] | found[2]
        from_headers |= _header_names[header]
    return internal | (defined - from_headers - declared), from_headers | declared, aliases, alone


def weight(path):
    with open(path, encoding='utf-8', errors='replace') as handle:
        return sum(1 for line in handle if line.strip())


def main():
    output, prefix, max_files, max_weight = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    sources = sys.argv[5:]
    std_names = standard_names()
    groups = []  # [new names, header names, weight, files, aliases]
    for source in sources:
        new, headers, aliases, must_stay_alone = visible_names(source)
        cost = weight(source)
        # Without the library's names to check against, nothing is batched.
        if must_stay_alone or cost >= max_weight or std_names is None or new & std_names:
            continue
        # The newest open group that fits, else a new one; older groups stay
        # open so that a file that clashes with its neighbours still joins
        # a batch nearby.
        for group in reversed(groups[-4:]):
            if (len(group[3]) < max_files and group[2] + cost <= max_weight
                    and not (new & (group[0] | group[1])) and not (group[0] & headers)
                    and all(group[4].get(name, target) == target for name, target in aliases.items())
                    and not (set(aliases) & (group[0] | group[1])) and not ((new | headers) & set(group[4]))):
                group[0] |= new
                group[1] |= headers
                group[2] += cost
                group[3].append(source)
                group[4].update(aliases)
                break
        else:
            groups.append([set(new), set(headers), cost, [source], dict(aliases)])
    lines = []
    for index, (_, _, _, files, _) in enumerate(groups):
        if len(files) == 1:
            continue
        listed = '\n  '.join(files)
        lines.append(f'set_source_files_properties(\n  {listed}\n  PROPERTIES UNITY_GROUP {prefix}{index})\n')
    text = ''.join(lines)
    try:
        with open(output, encoding='utf-8') as handle:
            if handle.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(output, 'w', encoding='utf-8') as handle:
        handle.write(text)


if __name__ == '__main__':
    main()

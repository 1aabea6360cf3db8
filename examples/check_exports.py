#!/usr/bin/python3
"""Checks that what the installed headers declare is there to link.

Every function, member function, constructor, destructor and static data
member declared (and not defined) in an installed header is referenced by its
linker name from one generated C source, which is then linked against the
installed libraries only: a declaration that no installed library exports
ends the link with "undefined reference". Declarations that are not meant to
be linked by name are left out: the flat functions (hidden, bound by ordinal
only), private, deleted, defaulted and pure virtual members, templates, and
anything with internal linkage.

  check_exports.py <include folder> <library folder> <work folder>
"""
import os
import shlex
import subprocess
import sys

import clang.cindex as ci

LIBCLANG = "/usr/lib/llvm-14/lib/libclang-14.so.1"
LIBRARIES = ["qlcrypt", "tessel", "p11token", "skftoken"]

DECLS = {
    ci.CursorKind.FUNCTION_DECL,
    ci.CursorKind.CXX_METHOD,
    ci.CursorKind.CONSTRUCTOR,
    ci.CursorKind.DESTRUCTOR,
    ci.CursorKind.CONVERSION_FUNCTION,
    ci.CursorKind.VAR_DECL,
}
SCOPES = {
    ci.CursorKind.NAMESPACE,
    ci.CursorKind.CLASS_DECL,
    ci.CursorKind.STRUCT_DECL,
    ci.CursorKind.LINKAGE_SPEC,
    ci.CursorKind.UNEXPOSED_DECL,  # extern "C" blocks
}


def hidden(cursor):
    for child in cursor.get_children():
        if child.kind == ci.CursorKind.VISIBILITY_ATTR and child.spelling == "hidden":
            return True
    return False


def defaulted_or_deleted(cursor):
    tokens = [t.spelling for t in cursor.get_tokens()]
    for i in range(len(tokens) - 1):
        if tokens[i] == "=" and tokens[i + 1] in ("delete", "default"):
            return True
    return False


def wanted(cursor):
    if cursor.is_definition() or cursor.linkage != ci.LinkageKind.EXTERNAL:
        return False
    if cursor.kind == ci.CursorKind.VAR_DECL:
        # Static data members and extern variables; constants are inline.
        if cursor.semantic_parent.kind == ci.CursorKind.TRANSLATION_UNIT or \
           cursor.semantic_parent.kind == ci.CursorKind.NAMESPACE:
            if cursor.storage_class != ci.StorageClass.EXTERN:
                return False
        tokens = [t.spelling for t in cursor.get_tokens()]
        if "constexpr" in tokens or "inline" in tokens:
            return False
    if cursor.kind == ci.CursorKind.CXX_METHOD and cursor.is_pure_virtual_method():
        return False
    if cursor.access_specifier == ci.AccessSpecifier.PRIVATE:
        # No caller outside the class can name it.
        return False
    return not hidden(cursor) and not defaulted_or_deleted(cursor)


def collect(cursor, include_dir, found):
    for child in cursor.get_children():
        loc = child.location.file
        if loc is None or not os.path.realpath(loc.name).startswith(include_dir + os.sep):
            continue
        if child.kind in SCOPES:
            collect(child, include_dir, found)
        elif child.kind in DECLS and wanted(child):
            found.setdefault(child.mangled_name, "%s:%d: %s" % (
                os.path.relpath(loc.name, include_dir), child.location.line, child.displayname))


def main():
    include_dir, lib_dir, work = (os.path.realpath(a) for a in sys.argv[1:4])
    ci.Config.set_library_file(LIBCLANG)
    headers = sorted(os.path.relpath(os.path.join(d, f), include_dir)
                     for d, _, files in os.walk(os.path.join(include_dir, "qlcrypt"))
                     for f in files if f.endswith(".h"))
    source = os.path.join(work, "all_headers.cpp")
    with open(source, "w") as out:
        out.writelines('#include <%s>\n' % h for h in headers)
    index = ci.Index.create()
    unit = index.parse(source, args=["-x", "c++", "-std=c++17", "-I" + include_dir])
    errors = [d for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors:
        for d in errors:
            print(d)
        return 1
    found = {}
    collect(unit.cursor, include_dir, found)
    if not found:
        print("no declarations found in", include_dir)
        return 1

    refs = os.path.join(work, "references.c")
    with open(refs, "w") as out:
        out.write("/* Generated: one reference per declaration of the installed headers. */\n")
        for i, name in enumerate(sorted(found)):
            out.write('extern char qlcrypt_ref_%d __asm__("%s"); /* %s */\n' % (i, name, found[name]))
        out.write("static void *const qlcrypt_refs[] = {\n")
        out.writelines("  &qlcrypt_ref_%d,\n" % i for i in range(len(found)))
        out.write("};\nint main(void) {\n  unsigned n = 0;\n"
                  "  for (unsigned i = 0; i < sizeof qlcrypt_refs / sizeof *qlcrypt_refs; ++i)\n"
                  "    n += qlcrypt_refs[i] != 0;\n"
                  "  return n == sizeof qlcrypt_refs / sizeof *qlcrypt_refs ? 0 : 1;\n}\n")
    exe = os.path.join(work, "references")
    link = [*shlex.split(os.environ.get("CC", "cc")), refs, "-o", exe, "-L" + lib_dir, "-Wl,-rpath," + lib_dir]
    link += ["-l" + lib for lib in LIBRARIES]
    result = subprocess.run(link, capture_output=True, text=True)
    if result.returncode != 0:
        missing = sorted({line.split("`")[1].rstrip("'") for line in result.stderr.splitlines()
                          if "undefined reference to" in line})
        print("declared in an installed header but exported by no installed library:")
        demangled = subprocess.run(["c++filt"], input="\n".join(missing), capture_output=True,
                                   text=True).stdout.splitlines()
        for name, shown in zip(missing, demangled):
            print("  %s  (%s)" % (shown, found.get(name, name)))
        if not missing:
            print(result.stderr)
        return 1
    # Linking is the check: the program is not run (an instrumented build's
    # libraries would want their sanitizer runtime first).
    print("%d declarations of %d installed headers link" % (len(found), len(headers)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

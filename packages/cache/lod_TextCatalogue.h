// Lines of the older text catalogue of a package cache ("dir2pkg.txt"),
// which opening converts into the XML catalogue once.
//
// A line is a directory token, "pkg" and five digits, one space or tab,
// then up to three tab-separated fields: package name, catalog name and
// install date. The catalogue is read as the C runtime's text mode reads
// it, so a carriage return before the line feed is no part of the line.
#pragma once

#include <memory>

#include "packages/cache/lod_PkgXmlDocC.h"

// The record a line gives ("Directory" = "pkg%05ld" of the token's
// number; "Name" = the first field, even when empty; "CatalogName" and
// "InstallDate" when their fields are there and not empty), or null when
// the line is rejected: no space or tab at index 8, a token that does not
// begin with "pkg", a number that is not above 0, or nothing after the
// blank. line is system-8 text and may end with its line feed.
std::unique_ptr<lod_XmlPkgC> lod_ParseTextCatalogueLine(const char* line);

// Appends to catalogue a record for every line of the text catalogue at
// path (a Linux path) that parses, in file order, reading lines as the old
// reader did: at most 511 bytes a line, the rest of a longer line read as
// the next one. The file is opened only when it is a regular file (not a
// FIFO, device or symbolic link), so a planted file cannot hang the cache.
// Answers whether the file was read; the file itself is left alone.
bool lod_ReadTextCatalogue(const char* path, lod_PkgXmlDocC* catalogue);

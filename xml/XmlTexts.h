// The short texts of the node tree, the writer and the binder, in one
// place.
#pragma once

#include <array>
#include <string_view>

// Node tree and binder.
constexpr std::string_view kXmlSpace = " ";
// The white space the binder folds at the ends of a text.
constexpr std::string_view kXmlBlanks = " \t\r\n";

// Binder: the predefined entities, matched without regard to case, and
// what they stand for.
constexpr std::array<std::string_view, 5> kXmlEntityNames = {"amp", "apos", "gt", "lt", "quot"};
constexpr std::array<std::string_view, 5> kXmlEntityValues = {"&", "'", ">", "<", "\""};

// Writer.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kXmlLineFeed = "\n";
constexpr std::string_view kXmlLess = "<";
constexpr std::string_view kXmlGreater = ">";
constexpr std::string_view kXmlEmptyEnd = "/>\n";
constexpr std::string_view kXmlEndOpen = "</";
constexpr std::string_view kXmlEndClose = ">\n";
constexpr std::string_view kXmlTab = "\t";
// The escape set and its replacements, in the same order.
constexpr std::string_view kXmlSpecials = "&<>\"'";
constexpr std::array<std::string_view, 5> kXmlReplacements = {"&amp;", "&lt;", "&gt;", "&quot;",
                                                              "&apos;"};
// Tab, line feed and carriage return, which a reader turns into blanks
// where they stand as they are in an attribute value, and the character
// references that keep them there, in the same order.
constexpr std::string_view kXmlBreaks = "\t\n\r";
constexpr std::array<std::string_view, 3> kXmlBreakReferences = {"&#9;", "&#10;", "&#13;"};

// The system identification tool: manufacturer, model and serial number
// of the machine as "Key: value" lines.
//
// "getSystemId.exe" is answered inside the process (os/process
// BuiltInPrograms) once the program's start-up calls RegisterSystemIdTool:
// it prints "Vendor: ", "Product Name: " and "Service Tag: " lines from the
// machine's DMI sys_vendor, product_name and product_serial. A line is left
// out when its file cannot be read (the serial is root's) or is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MachineI;

// The name the tool is registered under.
inline constexpr const char* kSystemIdToolName = "getSystemId.exe";

// The tool's output for a machine.
std::string SystemIdToolOutput(const MachineI& machine);
// The built-in program: the output for the process's machine; exit code 0.
int32_t SystemIdToolMain(const std::vector<std::string>& arguments, std::string* output);
// Registers the built-in under kSystemIdToolName. Called by the program's
// start-up.
void RegisterSystemIdTool();

// The pairs of the tool's output, in order, each key once (its first
// value). A line holding a colon that is not its first character gives
// the text before the first colon, untrimmed, as key and the text after it,
// without blanks and tabs at both ends, as value; other lines are skipped.
// Lines end with LF, CR LF or CR; a UTF-8 byte-order mark at the start is
// dropped.
std::vector<std::pair<std::string, std::string>> ParseSystemIdOutput(std::string_view text);

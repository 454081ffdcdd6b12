// Texts of WMI values and statuses.
#include "platform/wmi/WmiText.h"

#include <cstdio>
#include <iterator>

#include "common/containers/StringArrayC.h"
#include "common/time/DateTimeC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/text/StringFunctions.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"

namespace {

StringC Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
StringC Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return StringC::FromUtf8(text);
}

// One scalar of a given VARIANT type as text; false for a type without one.
bool ScalarText(uint16_t vt, const WmiValueT& value, StringC* out) {
  switch (vt) {
    case kVtEmpty:
    case kVtNull:
      *out = StringC();
      return true;
    case kVtI1:
      *out = Printf("%d", static_cast<int>(static_cast<int8_t>(value.integer)));
      return true;
    case kVtI2:
      *out = Printf("%d", static_cast<int>(static_cast<int16_t>(value.integer)));
      return true;
    case kVtI4:
      *out = Printf("%d", static_cast<int>(static_cast<int32_t>(value.integer)));
      return true;
    case kVtUi1:
      *out = Printf("%u", static_cast<unsigned>(static_cast<uint8_t>(value.integer)));
      return true;
    case kVtUi2:
      *out = Printf("%u", static_cast<unsigned>(static_cast<uint16_t>(value.integer)));
      return true;
    case kVtUi4:
      *out = Printf("%u", static_cast<unsigned>(static_cast<uint32_t>(value.integer)));
      return true;
    case kVtR4:
      *out = Printf("%10.4f", static_cast<double>(static_cast<float>(value.real)));
      return true;
    case kVtR8:
      *out = Printf("%10.4f", value.real);
      return true;
    case kVtBstr:
      *out = WmiString(value.text);
      return true;
    case kVtBool:
      *out = StringC::FromUtf8(value.integer != 0 ? "TRUE" : "FALSE");
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SafeArrayToList(int32_t /*cimType*/, const WmiValueT* value, StringArrayC* list) {
  if (value == nullptr || list == nullptr || (value->vt & kVtArray) == 0) return false;
  uint16_t vt = static_cast<uint16_t>(value->vt & ~kVtArray);
  if (vt == kVtEmpty || vt == kVtNull) return false;
  for (const WmiValueT& element : value->elements) {
    StringC text;
    if (!ScalarText(vt, element, &text)) return false;
    list->Append(text);
  }
  return true;
}

bool VariantToText(int32_t cimType, const WmiValueT* value, StringC& out) {
  out = StringC();
  if (value == nullptr) return false;
  if ((value->vt & kVtArray) != 0) {
    StringArrayC pieces;
    if (!SafeArrayToList(cimType, value, &pieces)) return false;
    out = JoinStrings(pieces, StringC::FromUtf8(","));
    return true;
  }
  return ScalarText(value->vt, *value, &out);
}

std::u16string WbemStatusName(int32_t status) {
  static constexpr const char* kSuccess[] = {"WBEM_S_ALREADY_EXISTS", "WBEM_S_RESET_TO_DEFAULT",
                                             "WBEM_S_DIFFERENT",      "WBEM_S_TIMEDOUT",
                                             "WBEM_S_NO_MORE_DATA",   "WBEM_OPERATION_CANCELLED",
                                             "WBEM_S_PENDING",        "WBEM_S_DUPLICATE_OBJECTS"};
  static constexpr const char* kErrors[] = {"WBEM_E_FAILED",
                                            "WBEM_E_NOT_FOUND",
                                            "WBEM_E_ACCESS_DENIED",
                                            "WBEM_E_PROVIDER_FAILURE",
                                            "WBEM_E_TYPE_MISMATCH",
                                            "WBEM_E_OUT_OF_MEMORY",
                                            "WBEM_E_INVALID_CONTEXT",
                                            "WBEM_E_INVALID_PARAMETER",
                                            "WBEM_E_NOT_AVAILABLE",
                                            "WBEM_E_CRITICAL_ERROR",
                                            "WBEM_E_INVALID_STREAM",
                                            "WBEM_E_NOT_SUPPORTED",
                                            "WBEM_E_INVALID_SUPERCLASS",
                                            "WBEM_E_INVALID_NAMESPACE",
                                            "WBEM_E_INVALID_OBJECT",
                                            "WBEM_E_INVALID_CLASS",
                                            "WBEM_E_PROVIDER_NOT_FOUND",
                                            "WBEM_E_INVALID_PROVIDER_REGISTRATION",
                                            "WBEM_E_PROVIDER_LOAD_FAILURE",
                                            "WBEM_E_INITIALIZATION_FAILURE",
                                            "WBEM_E_TRANSPORT_FAILURE",
                                            "WBEM_E_INVALID_OPERATION",
                                            "WBEM_E_INVALID_QUERY",
                                            "WBEM_E_INVALID_QUERY_TYPE",
                                            "WBEM_E_ALREADY_EXISTS",
                                            "WBEM_E_OVERRIDE_NOT_ALLOWED",
                                            "WBEM_E_PROPAGATED_QUALIFIER",
                                            "WBEM_E_PROPAGATED_PROPERTY",
                                            "WBEM_E_UNEXPECTED",
                                            "WBEM_E_ILLEGAL_OPERATION",
                                            "WBEM_E_CANNOT_BE_KEY",
                                            "WBEM_E_INCOMPLETE_CLASS",
                                            "WBEM_E_INVALID_SYNTAX",
                                            "WBEM_E_NONDECORATED_OBJECT",
                                            "WBEM_E_READ_ONLY",
                                            "WBEM_E_PROVIDER_NOT_CAPABLE",
                                            "WBEM_E_CLASS_HAS_CHILDREN",
                                            "WBEM_E_CLASS_HAS_INSTANCES",
                                            "WBEM_E_QUERY_NOT_IMPLEMENTED",
                                            "WBEM_E_ILLEGAL_NULL",
                                            "WBEM_E_INVALID_QUALIFIER_TYPE",
                                            "WBEM_E_INVALID_PROPERTY_TYPE",
                                            "WBEM_E_VALUE_OUT_OF_RANGE",
                                            "WBEM_E_CANNOT_BE_SINGLETON",
                                            "WBEM_E_INVALID_CIM_TYPE",
                                            "WBEM_E_INVALID_METHOD",
                                            "WBEM_E_INVALID_METHOD_PARAMETERS",
                                            "WBEM_E_SYSTEM_PROPERTY",
                                            "WBEM_E_INVALID_PROPERTY",
                                            "WBEM_E_CALL_CANCELLED",
                                            "WBEM_E_SHUTTING_DOWN",
                                            "WBEM_E_PROPAGATED_METHOD",
                                            "WBEM_E_UNSUPPORTED_PARAMETER",
                                            "WBEM_E_MISSING_PARAMETER_ID",
                                            "WBEM_E_INVALID_PARAMETER_ID",
                                            "WBEM_E_NONCONSECUTIVE_PARAMETER_IDS",
                                            "WBEM_E_PARAMETER_ID_ON_RETVAL",
                                            "WBEM_E_INVALID_OBJECT_PATH"};
  static_assert(kWbemSAlreadyExists + 4 == kWbemSNoMoreData);
  static_assert(kWbemEFailed + static_cast<int32_t>(std::size(kErrors)) - 1 ==
                kWbemEInvalidObjectPath);
  const char* name = nullptr;
  if (status >= kWbemSAlreadyExists &&
      status < kWbemSAlreadyExists + static_cast<int32_t>(std::size(kSuccess))) {
    name = kSuccess[status - kWbemSAlreadyExists];
  } else if (status >= kWbemEFailed && status <= kWbemEInvalidObjectPath) {
    name = kErrors[status - kWbemEFailed];
  } else {
    switch (status) {
      case kComOk:
        name = "WBEM_NO_ERROR/WBEM_S_NO_ERROR/WBEM_S_SAME";
        break;
      case kComFalse:
        name = "WBEM_S_FALSE";
        break;
      case kWbemELocalCredentials:
        name = "WBEM_E_LOCAL_CREDENTIALS";
        break;
      case kWbemessERegistrationTooBroad:
        name = "WBEMESS_E_REGISTRATION_TOO_BROAD";
        break;
      case kWbemessERegistrationTooPrecise:
        name = "WBEMESS_E_REGISTRATION_TOO_PRECISE";
        break;
      case kRpcServerUnavailable:
        name = "The RPC server is unavailable";
        break;
      case kComAccessDenied:
        name = "Access is denied";
        break;
      default:
        break;
    }
  }
  if (name != nullptr) return WmiUtf16(name);
  // Each caller gets its own text: no buffer shared between threads.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(status));
  return WmiUtf16(text);
}

StringC WmiErrorText(int32_t status) {
  // The catalogue's text of the code; else WMI's own message text, which
  // the system lookup finds while WMI's message library is loaded; else
  // the status name.
  std::string name = WmiUtf8(WbemStatusName(status));
  const char* message = WbemMessageText(status);
  return GetErrorMessage(static_cast<uint32_t>(status),
                         message != nullptr ? message : name.c_str());
}

std::u16string WmiWideText(const StringC& text) {
  char16_t* wide = text.ToWide();
  if (wide == nullptr) return {};
  std::u16string result(wide);
  text.FreeWide(wide);
  return result;
}

StringC WmiString(std::u16string_view text) {
  std::u16string copy(text);
  return StringC(copy.c_str());
}

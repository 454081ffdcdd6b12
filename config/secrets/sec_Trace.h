// The trace variables of the password encryption, switched by name in the
// trace configuration file. No trace line carries key material, a pass
// phrase or plain text.
#pragma once

#include "common/trace/TraceVarRefC.h"

// The front end and the algorithm factory.
inline TraceVarRefC sec_tracePassword("Encoding/Encryption/Password");
// Key generators.
inline TraceVarRefC sec_traceKey("Encoding/Encryption/Key");
// Calls into the cryptography layer.
inline TraceVarRefC sec_traceCryptoApi("Encoding/Encryption/CryptoAPI");
// Creation and work of algorithms.
inline TraceVarRefC sec_traceAlgorithm("Encoding/Encryption/Algorithm");

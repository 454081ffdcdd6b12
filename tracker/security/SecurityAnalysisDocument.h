// The security-analysis document (".vsa"): the XML tree that carries one
// analysis to the server. Its root is the document node "SecurityAnalysis"
// with four children in this order: Header, Bulletins, Vulnerabilities,
// MalwareThreats.
//
// - Header: SchemaVersion "7.7", DateTime (now), ScanStart, ScanEnd (UTC,
//   yyyymmddThhmmssZ), DataSourceDate (yyyymmdd, when valid),
//   DataSourceVersion (when not empty), Computer and User (Name, Domain
//   from MachineId/ComputerDomain and UserName/UserLogonDomain).
// - Bulletins: one Bulletin (BulletinId) per analysed patch, in sorted
//   order, holding Analysis (Status; text) alone when the record has no
//   Name, else Patch (Name, [QNumber], [LocationPath], [LocationId]) with
//   [Product (Name, ProductId) [ServicePack (Name, ServicePackId)]],
//   Analysis and [Package (Name, Version, PackageId)].
// - Vulnerabilities: Vulnerability (Name, Risk, ScanTool; Description).
// - MalwareThreats: MalwareThreat (Name, Scanner) with Severity, Category,
//   ActionTaken.
#pragma once

#include <cstdint>

#include "common/time/DateTimeC.h"
#include "xml/XmlNodes.h"

class FileNameC;
class VrdSecurityAnalysisI;

// The document's DTD, the system identifier of its DOCTYPE.
inline constexpr char kSecurityAnalysisDtd[] = "http://www.tessvale.com/dtd/securityanalysis.dtd";
// The scanner every threat is reported under.
inline constexpr char kSecurityAnalysisScanner[] = "Spyware Eliminator 1.0";

class SecurityAnalysisDocumentC final : public XmlDocumentC {
 public:
  SecurityAnalysisDocumentC() = default;
  void GetName(StringC& name) override;
  // The root's name, "SecurityAnalysis".
  void GetPublicId(StringC& id) override;
  void GetSystemId(StringC& id) override;
};

// The builders: each appends its one child to the root and returns 0.
int32_t AddSecurityHeader(VrdSecurityAnalysisI* results, XmlDocumentC* document,
                          const DateTimeC& scanStart, const DateTimeC& scanEnd);
int32_t AddSecurityBulletins(VrdSecurityAnalysisI* results, XmlDocumentC* document);
int32_t AddSecurityVulnerabilities(VrdSecurityAnalysisI* results, XmlDocumentC* document);
int32_t AddSecurityMalwareThreats(VrdSecurityAnalysisI* results, XmlDocumentC* document);

// Saves the document to file, replacing it whole: 0, or the failure as an
// HRESULT (a Win32 error as 0x8007xxxx).
[[nodiscard]] int32_t SaveSecurityDocument(const FileNameC& file, XmlDocumentC* document);

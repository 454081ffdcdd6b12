// The reader of package description files: turns a description (an Open
// Software Description document, root SOFTPKG, with the product's
// extension elements) into the document model of osd_DocumentC.
//
// The file is parsed by the validating parser (xml/dtd/), whatever
// document type declarations it carries. The parser's shared tables are
// made once per process, by the first factory, before its allocation
// tracking is switched on; every load then frees what the parse allocated
// (FreeTrackedAllocations) before it returns, since the model keeps copies
// of all it needs. Loads run on one thread at a time.
//
// A description is a file of a cache that a user may be able to write: it
// is opened only as a regular file (no FIFO, device or final symbolic
// link), once, and both the parse and the raw text read that one open
// file; one whose entity references would expand past the bound every XML
// reader keeps is refused whole rather than read without the references
// the parser left out.
#pragma once

#include <cstdint>
#include <string>

class ngi_InteractionManagerI;
class osd_DocumentI;

// Slot order: destructor, the second creation operation, Load, Release,
// GetError.
class osd_DocumentFactoryI {
 public:
  virtual ~osd_DocumentFactoryI() = default;
  // A creation from two texts that no description of this system uses;
  // answers null.
  virtual osd_DocumentI* Create(const char* first, const char* second) = 0;
  // A new description read from path (system code page; Windows- or
  // Linux-shaped), or null: with status 2 and a message naming the path
  // when the path names no regular file (missing, a directory, a FIFO or
  // device, a symbolic link); with status 3, a message naming the path and
  // one log line when its entity references pass the bound every XML
  // reader keeps (xml/XmlEntityBounds.h); with status 0 when the parser
  // made no document of it (its reasons go to manager when one is given).
  // The caller gives the document back through Release.
  virtual osd_DocumentI* Load(const char* path, ngi_InteractionManagerI* manager) = 0;
  // Resets the error and destroys document (null: nothing).
  virtual void Release(osd_DocumentI* document) = 0;
  // The status of the last load (0, 2 or 3); *text receives its message (the
  // empty text without one), owned by the factory until its next Load or
  // Release.
  virtual int32_t GetError(const char** text) = 0;
};

class osd_DocumentFactoryC final : public osd_DocumentFactoryI {
 public:
  osd_DocumentFactoryC();
  ~osd_DocumentFactoryC() override = default;
  osd_DocumentFactoryC(const osd_DocumentFactoryC& other) = default;
  osd_DocumentFactoryC& operator=(const osd_DocumentFactoryC& other) = default;

  osd_DocumentI* Create(const char*, const char*) override { return nullptr; }
  osd_DocumentI* Load(const char* path, ngi_InteractionManagerI* manager) override;
  void Release(osd_DocumentI* document) override;
  int32_t GetError(const char** text) override;

  // Status 0 and the empty text.
  void ResetError();

 private:
  // Status 3 for path, its message and the log line.
  void Refuse(const char* path, const std::string& reason);

  int32_t status_ = 0;
  std::string text_;
};

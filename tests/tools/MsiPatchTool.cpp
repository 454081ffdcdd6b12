// Test tool: writes a minimal installer patch file (a patch storage with
// summary information only) whose template (property 7) and revision
// number (property 9) are the arguments, as a patch lists its target
// products and its own and replaced patch codes.
//
//   wy_msi_patch_tool <out.msp> <template> <revision>
#include <libmsi.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <out.msp> <template> <revision>\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  LibmsiDatabase* database =
      libmsi_database_new(argv[1], LIBMSI_DB_FLAGS_CREATE | LIBMSI_DB_FLAGS_PATCH, argv[1], &error);
  if (database == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error->message : "cannot create");
    return 1;
  }
  LibmsiSummaryInfo* info = libmsi_summary_info_new(database, 4, &error);
  bool ok = info != nullptr &&
            libmsi_summary_info_set_string(info, LIBMSI_PROPERTY_TEMPLATE, argv[2], &error) &&
            libmsi_summary_info_set_string(info, LIBMSI_PROPERTY_UUID, argv[3], &error) &&
            libmsi_summary_info_set_string(info, LIBMSI_PROPERTY_TITLE, "Patch", &error) &&
            libmsi_summary_info_persist(info, &error) && libmsi_database_commit(database, &error);
  if (!ok) std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error->message : "failed");
  if (info != nullptr) g_object_unref(info);
  g_object_unref(database);
  return ok ? 0 : 1;
}

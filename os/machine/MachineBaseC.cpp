// The identity seam shared by the machine backends, and whole-file reads.
#include "os/machine/MachineBaseC.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

uint32_t MachineBaseC::EffectiveUid() const {
  int64_t forced = uidOverride_.load(std::memory_order_acquire);
  if (forced >= 0) return static_cast<uint32_t>(forced);
  return BaseEffectiveUid();
}

void MachineBaseC::SetEffectiveUid(uint32_t uid) {
  uidOverride_.store(static_cast<int64_t>(uid), std::memory_order_release);
}

void MachineBaseC::ClearEffectiveUid() { uidOverride_.store(-1, std::memory_order_release); }

const SidNumbersT& MachineBaseC::Numbers() const {
  std::call_once(numbersOnce_, [this] { numbers_ = SidNumbersFromMachineId(MachineId()); });
  return numbers_;
}

std::string MachineBaseC::SidOfUid(uint32_t uid) const { return ::SidOfUid(uid, Numbers()); }

std::optional<uint32_t> MachineBaseC::UidOfSid(std::string_view sid) const {
  return ::UidOfSid(sid, Numbers());
}

bool MachineBaseC::IsLocalSystem() const { return EffectiveUid() == 0; }

bool MachineBaseC::IsAdministrator() const { return IsAdministratorUid(EffectiveUid()); }

bool MachineBaseC::IsAdministratorUid(uint32_t uid) const {
  return uid == 0 || IsGroupMember(uid, "sudo") || IsGroupMember(uid, "wheel");
}

int ReadWholeFile(const std::string& path, std::string* text, size_t maxBytes) {
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string data;
  char buffer[8192];
  int result = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) {
      result = EFBIG;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (result == 0) *text = std::move(data);
  return result;
}

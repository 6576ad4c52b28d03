// Windows side of the volume queries.
#include <windows.h>

#include <winioctl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "core/volume.h"

namespace vexa {
namespace {

// The volume's device name ("\\?\Volume{...}" without the final separator), which opens the
// volume itself; empty when the platform cannot name it.
std::wstring VolumeDeviceName(const std::filesystem::path& path) {
  std::vector<wchar_t> mountPoint(path.native().size() + MAX_PATH);
  if (!GetVolumePathNameW(path.c_str(), mountPoint.data(), static_cast<DWORD>(mountPoint.size()))) return {};
  wchar_t volume[MAX_PATH] = {};
  if (!GetVolumeNameForVolumeMountPointW(mountPoint.data(), volume, MAX_PATH)) return {};
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  return device;
}

}  // namespace

std::optional<uint64_t> FreeBytesForUser(const std::filesystem::path& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::optional<bool> HasSeekPenalty(const std::filesystem::path& path) {
  const std::wstring device = VolumeDeviceName(path);
  if (device.empty()) return std::nullopt;
  // No access rights are needed to ask the device for its properties.
  const UniqueHandle volume(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  if (!volume) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD returned = 0;
  if (!DeviceIoControl(volume.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &answer, sizeof(answer),
                       &returned, nullptr) ||
      returned < offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) + sizeof(answer.IncursSeekPenalty)) {
    return std::nullopt;
  }
  return answer.IncursSeekPenalty != FALSE;
}

}  // namespace vexa

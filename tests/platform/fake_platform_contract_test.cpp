// FakePlatform held to the contract of the real platforms, so that what the
// collector's tests show on it holds on them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/platform/platform_contract_test.h"
#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

class FakeScratch : public PlatformScratch {
 public:
  Platform& platform() override { return platform_; }
  // Every file written is another file, as on a real file system.
  void Write(std::string_view name, const std::string& bytes) override {
    platform_.files[Path(name)] = {bytes, false, 0, ++identity_};
  }
  std::string Contents(std::string_view name) override {
    const auto file = platform_.files.find(Path(name));
    return file == platform_.files.end() ? "<missing>" : file->second.bytes;
  }
  void MakeDirectory(std::string_view name) override { platform_.directories.insert(Path(name)); }
  void SetReadOnly(std::string_view name, bool read_only) override {
    platform_.files.at(Path(name)).read_only = read_only;
  }
  void Replace(std::string_view name, const std::string& bytes) override {
    platform_.files[Path(name)] = {bytes, false, 0, ++identity_};
  }
  void Rename(std::string_view from, std::string_view to) override {
    auto file = platform_.files.extract(Path(from));
    file.key() = Path(to);
    platform_.files.insert(std::move(file));
  }
  void MissingDirectory(std::string_view name) override {
    platform_.missing_directories.insert(Path(name));
  }
  bool MakeLink(std::string_view name, std::string_view target) override {
    platform_.links[Path(name)] = Path(target);
    return true;
  }
  bool MakeUnwritableDirectory(std::string_view name) override {
    MakeDirectory(name);
    platform_.unwritable_directories.insert(Path(name));
    return true;
  }
  std::int64_t ElapsedMs() override { return platform_.now_ms; }
  std::optional<std::string> RequestStop() override {
    platform_.RequestStop();
    return platform_.stop_reason;
  }

  Reason MissingFile() override { return {"No such file or directory"}; }
  Reason MissingDirectoryOfFile() override { return {"No such file or directory"}; }
  Reason IsDirectory() override { return {"Is a directory"}; }
  Reason NotADirectory() override { return {"Not a directory"}; }
  Reason ReadOnlyAppend() override { return {"Permission denied"}; }

 protected:
  std::string Root() override { return "/scratch"; }

 private:
  FakePlatform platform_;
  // Apart from the identities the fake gives the files it creates.
  std::uint64_t identity_ = 1u << 30;
};

std::unique_ptr<PlatformScratch> MakeFakeScratch() { return std::make_unique<FakeScratch>(); }
INSTANTIATE_TEST_SUITE_P(Fake, PlatformContractTest,
                         ::testing::Values(ScratchFactory{"FakePlatform", &MakeFakeScratch}));

}  // namespace
}  // namespace keldrun

#include <sys/stat.h>

#include "speech/tool_locations.h"
#include "speech_fixture.h"

namespace pagelark::testing {
namespace {

using ModelCheck = SpeechFixture;

TEST_F(ModelCheck, AcceptsOnlyTheExactSizeAndLowercaseDigest) {
  const std::string good = modelBytes;
  const std::string digest = sha256Hex(good);
  std::string upper = digest;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string sameSizeOtherBytes = good;
  sameSizeOtherBytes[3] ^= 1;

  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file at all
    std::int64_t size;
    std::string digest;
    bool accepted;
  } cases[] = {
      {"the right file", good, std::int64_t(good.size()), digest, true},
      {"no file", std::nullopt, std::int64_t(good.size()), digest, false},
      {"one byte short", good.substr(1), std::int64_t(good.size()), sha256Hex(good.substr(1)), false},
      {"same size, other bytes", sameSizeOtherBytes, std::int64_t(good.size()), digest, false},
      {"digest in upper case", good, std::int64_t(good.size()), upper, false},
      {"an empty file of expected size 0", std::string(), 0, sha256Hex(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path file = dir / "model.bin";
    std::filesystem::remove(file);
    if (c.content) writeText(file, *c.content);
    EXPECT_EQ(SpeechService::checkModel(file, SpeechModel{"", c.size, c.digest}), c.accepted);
  }
}

TEST_F(ModelCheck, HashesFilesLargerThanOneBlock) {
  // Three and a bit blocks, so the last read is short and the loop must
  // feed every block to the hash.
  std::string big;
  for (int i = 0; big.size() < (3u << 20) + 12345; ++i) big += std::to_string(i) + ",";
  writeText(dir / "big.bin", big);
  EXPECT_TRUE(SpeechService::checkModel(dir / "big.bin", SpeechModel{"", std::int64_t(big.size()), sha256Hex(big)}));
  big.back() = ';';
  EXPECT_FALSE(SpeechService::checkModel(dir / "big.bin", SpeechModel{"", std::int64_t(big.size()), sha256Hex(big)}));
}

TEST_F(ModelCheck, AFolderOrAnUnreadableFileIsNotAModel) {
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(SpeechService::checkModel(dir / "folder", SpeechModel{"", 0, sha256Hex("")}));
  if (::geteuid() == 0) return;  // root reads every file
  writeText(dir / "locked.bin", modelBytes);
  ::chmod((dir / "locked.bin").c_str(), 0);
  EXPECT_FALSE(SpeechService::checkModel(dir / "locked.bin",
                                         SpeechModel{"", std::int64_t(modelBytes.size()), sha256Hex(modelBytes)}));
}

TEST_F(ModelCheck, TheBuildSettingsDescribeThePublishedModel) {
  SpeechModel standard = SpeechModel::standard();
  EXPECT_EQ(standard.url,
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/98aa99a0a9db05ae2342309f5096248665f7cba3/"
            "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(standard.size, 574041195);
  EXPECT_EQ(standard.sha256, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
  EXPECT_EQ(SpeechService::Options().toolTimeLimit, std::chrono::seconds(600));
}

TEST_F(ModelCheck, ThePrimaryLocationWinsOverTheLegacyOne) {
  makeService();
  EXPECT_EQ(service->model(), primary()) << "with no file anywhere";
  writeText(legacy(), "old");
  EXPECT_EQ(service->model(), legacy()) << "with a file only at the legacy location";
  writeText(primary(), "new");
  EXPECT_EQ(service->model(), primary()) << "with files at both";
}

TEST_F(ModelCheck, TheFirstExecutableToolLocationIsUsed) {
  SpeechService::Options o = options();
  std::vector<std::filesystem::path> paths = {dir / "t1", dir / "t2", dir / "t3", dir / "t4"};
  o.toolPaths = paths;
  makeService(o);
  EXPECT_EQ(service->binary(), std::nullopt);

  writeText(paths[0], "not executable");
  std::filesystem::create_directories(paths[1]);  // a folder is not a tool
  writeTool(paths[3], "exit 0\n");
  EXPECT_EQ(service->binary(), paths[3]);
  writeTool(paths[2], "exit 0\n");
  EXPECT_EQ(service->binary(), paths[2]) << "looked up afresh at every use";
}

TEST_F(ModelCheck, TheStandardToolLocationsFollowThisProcessEnvironment) {
  EXPECT_EQ(SpeechService::standardToolPaths(), speech::toolLocations(speech::currentToolEnvironment()));
}

TEST_F(ModelCheck, StatusRemembersOnlySuccess) {
  writeText(primary(), "bad");
  makeService();
  SpeechService::Status s = status();
  EXPECT_FALSE(s.model);
  EXPECT_FALSE(s.binary);
  EXPECT_FALSE(s.downloading);

  writeText(primary(), modelBytes);
  writeTool(tool(), "exit 0\n");
  s = status();
  EXPECT_TRUE(s.model) << "a failed check is not cached";
  EXPECT_TRUE(s.binary);

  std::filesystem::remove(primary());
  EXPECT_TRUE(status().model) << "a successful check is cached for the life of the service";
}

TEST_F(ModelCheck, AValidLegacyModelIsAvailable) {
  writeText(legacy(), modelBytes);
  makeService();
  EXPECT_TRUE(status().model);
}

}  // namespace
}  // namespace pagelark::testing

/*
 * Tests OutboundTextFile, which writes lines to a target path as Windows-1252, ending each line
 * with CR LF. The target is replaced only on commit. The fixture makes a temporary directory for
 * each process and counts its entries, to check that nothing but the target remains.
 */
#include "OutboundTextFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include "platform/os/Files.h"

using qv::text::OutboundTextFile;
namespace fs = std::filesystem;

namespace {

class OutboundTextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps separate test runs from sharing one directory.
    dir_ = fs::temp_directory_path() / ("qv_outbound_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) {
    // A file that cannot be read counts as empty.
    return qv::os::ReadFile(p).value_or("");
  }
  std::size_t filesInDir() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

}  // namespace

TEST_F(OutboundTextFileTest, WritesWindows1252WithCrLfLines) {
  const auto target = dir_ / "condpgto.json";
  OutboundTextFile file(target);
  file.writeLine("[\r{");  // a line may carry a lone CR of its own
  file.writeLines({"\"nome\":\"AÇÃO €\", ", "\"x\":\"日\""});
  file.writeLine("}]");
  file.writeLine();
  file.commit();
  // Ç, Ã and € each become one byte. 日 has no Windows-1252 form and becomes ?. writeLine() with no
  // text adds a bare CR LF.
  EXPECT_EQ(read(target), "[\r{\r\n\"nome\":\"A\xC7\xC3O \x80\", \r\n\"x\":\"?\"\r\n}]\r\n\r\n");
  // After commit no temporary file is left beside the target.
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(OutboundTextFileTest, UncommittedFileLeavesThePreviousOneAndNoTemporary) {
  const auto target = dir_ / "clientes.json";
  std::ofstream(target) << "old";
  {
    OutboundTextFile file(target);
    // The file is destroyed without commit, after enough lines to reach the disk.
    for (int i = 0; i < 20000; ++i) file.writeLine("\"linha\":\"conteúdo longo o bastante\", ");
  }
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(OutboundTextFileTest, LargeFileArrivesWhole) {
  const auto target = dir_ / "produtos.json";
  OutboundTextFile file(target);
  const std::string line = "\"descricao\":\"Pão de queijo\", ";
  for (int i = 0; i < 20000; ++i) file.writeLine(line);
  file.commit();
  EXPECT_EQ(fs::file_size(target), 20000u * (line.size() - 1 + 2));  // ã: two bytes in UTF-8, one on disk; CR LF
}

// The band engine: page breaks, repeated bands and totals, plain text, pictures, parallel prints.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "PdfText.h"
#include "platform/report/Formats.h"
#include "platform/report/Picture.h"
#include "platform/report/Printer.h"
#include "tests/support/ImagensGrandes.h"

namespace {

using qv::db::Currency;
using namespace qv::report;
using qv::testing::Count;
using qv::testing::PdfPages;
using qv::testing::PdfText;

std::filesystem::path TempDir() {
  // Files go under QV_TEST_TMP, or /tmp when it is unset, in a folder named after the running
  // test. The folder is never cleared, so each run overwrites files by name.
  const char* base = std::getenv("QV_TEST_TMP");
  auto dir = std::filesystem::path(base ? base : "/tmp") / "report" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(dir);
  return dir;
}

// Title 20 mm, page header 10, column header 5, column footer 6, page footer 5: page 1 holds
// 277 - 20 - 10 - 5 - 6 - 5 = 231 mm of details, the next pages 251 mm.
Layout Ruled(bool withSummary) {
  Layout layout;
  layout.title = [](const Totals&) { return Band(20).Text({0, 0, 190, 8}, "TITULO"); };
  layout.pageHeader = [](const Totals& t) {
    return Band(10).Text({0, 0, 190, 8}, "CABECALHO " + std::to_string(t.page));
  };
  layout.columnHeader = [](const Totals&) { return Band(5).Text({0, 0, 190, 5}, "COLUNAS"); };
  layout.columnFooter = [](const Totals& t) {
    return Band(6).Text({0, 0, 190, 6}, "PAGINA SOMA " + Money(t.Page("valor")));
  };
  if (withSummary)
    layout.summary = [](const Totals& t) {
      return Band(20).Text({0, 0, 190, 8}, "RESUMO " + Money(t.Report("valor")));
    };
  layout.pageFooter = [](const Totals& t) {
    return Band(5).Text({0, 0, 190, 5}, "Folha " + std::to_string(t.page), Style().Right());
  };
  return layout;
}

Band Linha(int n) {
  // Each row is 10 mm tall and adds n units to "valor". So page 1's 231 mm hold 23 rows (230 mm),
  // and each later page's 251 mm hold 25.
  return Band(10).Text({0, 0, 100, 8}, "Linha " + std::to_string(n)).Sum("valor", Currency::fromUnits(n));
}

std::filesystem::path PrintRows(const std::filesystem::path& file, int rows, bool withSummary) {
  Printer printer(file, Ruled(withSummary));
  for (int n = 1; n <= rows; ++n) printer.Print(Linha(n));
  printer.Finish();
  return file;
}

TEST(Printer, BandsThatDoNotFitMoveToTheNextPage) {
  struct Case {
    int rows;
    bool summary;
    int pages;
    int firstOfLastPage;
  };
  // Worked through: 23 rows fill page 1 and row 24 opens page 2. 48 = 23 + 25 fill two pages, and
  // row 49 opens the third. With a summary, 20 rows leave 31 mm for its 20 mm. 23 rows leave 1 mm,
  // so the summary moves on alone, which firstOfLastPage 0 marks.
  const Case cases[] = {{1, false, 1, 1},   {23, false, 1, 1}, {24, false, 2, 24}, {48, false, 2, 24},
                        {49, false, 3, 49}, {20, true, 1, 1},  {23, true, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.summary ? " with summary" : ""));
    const auto pdf = PrintRows(TempDir() / ("rows" + std::to_string(c.rows) + ".pdf"), c.rows, c.summary);
    ASSERT_EQ(PdfPages(pdf), c.pages);
    const std::string last = PdfText(pdf, c.pages);
    if (c.firstOfLastPage > 0) {
      // The trailing newline keeps "Linha 4" from matching inside "Linha 48".
      EXPECT_NE(last.find("Linha " + std::to_string(c.firstOfLastPage) + "\n"), std::string::npos);
      EXPECT_EQ(last.find("Linha " + std::to_string(c.firstOfLastPage - 1) + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(Count(last, "Linha"), 0);  // the summary alone moved on
      EXPECT_NE(last.find("RESUMO"), std::string::npos);
      EXPECT_NE(last.find("CABECALHO " + std::to_string(c.pages)), std::string::npos);
      EXPECT_EQ(Count(last, "PAGINA SOMA 0,00"), 1) << last;  // its column footer, as on every page
    }
  }
}

TEST(Printer, RepeatsPageBandsWithPageSumsAndPrintsTitleAndSummaryOnce) {
  const auto pdf = PrintRows(TempDir() / "totals.pdf", 60, true);
  // 60 rows give 23 + 25 + 12 rows, and the summary total is 60 × 61 / 2 = 1830.
  ASSERT_EQ(PdfPages(pdf), 3);  // 23 + 25 + 12
  // 61 is a sentinel one past the last row, so page 3's range ends at 60.
  const int firstRow[] = {1, 24, 49, 61};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::string text = PdfText(pdf, page);
    EXPECT_EQ(Count(text, "CABECALHO " + std::to_string(page)), 1);
    EXPECT_EQ(Count(text, "COLUNAS"), 1);
    EXPECT_EQ(Count(text, "Folha " + std::to_string(page)), 1);
    EXPECT_EQ(Count(text, "TITULO"), page == 1 ? 1 : 0);
    EXPECT_EQ(Count(text, "RESUMO"), page == 3 ? 1 : 0);
    int sum = 0;
    // The page sum adds that page's row numbers: page 2 adds 24 through 48, which is 900.
    for (int n = firstRow[page - 1]; n < firstRow[page]; ++n) sum += n;
    EXPECT_NE(text.find("PAGINA SOMA " + Money(Currency::fromUnits(sum))), std::string::npos) << text;
  }
  EXPECT_NE(PdfText(pdf, 3).find("RESUMO 1.830,00"), std::string::npos);
}

TEST(Printer, WrappedTextMakesItsBandTallerAndCutTextDoesNot) {
  // With an empty layout, this printer is used only to measure bands.
  Printer printer(TempDir() / "measure.pdf", {});
  const std::string longText(400, 'x');
  // Unwrapped text that is far wider than its 40 mm box is cut, and the band stays at its 5 mm
  // height.
  EXPECT_DOUBLE_EQ(printer.Measure(Band(5).Text({0, 0, 40, 5}, longText)), 5);
  // Wrapped, the 400 characters run over many lines; the box starting 1 mm down adds to the height
  // too.
  EXPECT_GT(printer.Measure(Band(5).Text({0, 1, 40, 5}, longText, Style().Wrap())), 20);
  EXPECT_DOUBLE_EQ(printer.Measure(Band(5).Text({0, 0, 40, 5}, "curto", Style().Wrap())), 5);
}

TEST(Printer, PrintsTextsLiterallyInEveryStyle) {
  const auto file = TempDir() / "texts.pdf";
  Printer printer(file, {});
  // The markup-like text must print literally, tags and ampersand included, and accented text must
  // survive.
  const std::pair<const char*, Style> texts[] = {{"Impressão ção", Style()},
                                                 {"<b>A & B</b>", Style().Bold()},
                                                 {"sublinhado", Style().Underline()},
                                                 {"riscado", Style().Strike()},
                                                 {"direita", Style().Right()},
                                                 {"centro", Style().Center()}};
  for (const auto& [text, style] : texts) printer.Print(Band(8).Text({0, 0, 190, 6}, text, style));
  printer.Finish();
  const std::string text = PdfText(file);
  for (const auto& [expected, style] : texts) EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // Alignment: the right-aligned word ends at the right margin, the centred one is centred.
  int vistas = 0;
  for (const auto& w : qv::testing::PdfWords(file)) {
    if (w.text == "direita") {
      // Millimetres become points through 72 / 25.4. The right margin at 200 mm is about 566.9 pt,
      // and the centre at 105 mm is about 297.6 pt.
      EXPECT_NEAR(w.xMax, 200 * 72 / 25.4, 2);
      ++vistas;
    } else if (w.text == "centro") {
      EXPECT_NEAR((w.xMin + w.xMax) / 2, 105 * 72 / 25.4, 2);
      ++vistas;
    } else if (w.text == "sublinhado") {
      EXPECT_NEAR(w.xMin, 10 * 72 / 25.4, 1);
      ++vistas;
    }
  }
  // Three hits show each checked word was found in the word list, not only in the plain text.
  EXPECT_EQ(vistas, 3);
}

std::string JpegBytes() {
  // A 32 × 16 image of a single grey level, three bytes per pixel.
  std::vector<unsigned char> rgb(32 * 16 * 3, 200);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Pitch 0 tells turbojpeg the rows are packed with no padding. turbojpeg allocates the output
  // buffer, so it is freed with tjFree after copying.
  tjCompress2(tj, rgb.data(), 32, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
  std::string out(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// A 2 x 2, 24-bit bottom-up BMP.
std::string BmpBytes() {
  // Writes v as n little-endian bytes, the byte order BMP headers use.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Each row holds 2 pixels × 3 bytes = 6 bytes, padded with 2 zero bytes to the 4-byte row
  // alignment BMP needs, making 16 bytes.
  const std::string pixels = std::string("\x00\x00\xFF\x00\xFF\x00", 6) + std::string(2, '\0') +
                             std::string("\xFF\x00\x00\xFF\xFF\xFF", 6) + std::string(2, '\0');
  // 14 header bytes plus the 40-byte info header put the pixels at offset 54, so the file size is
  // 54 + 16 = 70.
  return "BM" + le(54 + pixels.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) +
         le(24, 2) + le(0, 4) + le(pixels.size(), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + pixels;
}

TEST(Printer, PixelCapTable) {
  struct Case { long long w, h; bool within; };
  // The cap is 25,000,000 pixels: 5000 × 5000 sits exactly on it and passes, while 5001 × 5000 =
  // 25,005,000 does not. Zero or negative sides fail, and the largest 32-bit square still fits a
  // long long and is far over.
  for (const auto& c : std::vector<Case>{{5000, 5000, true}, {5001, 5000, false}, {1, 25'000'000, true},
                                         {25'000'001, 1, false}, {16000, 16000, false}, {0, 10, false},
                                         {-4, -4, false}, {2'147'483'647, 2'147'483'647, false}}) {
    EXPECT_EQ(WithinPixelCap(c.w, c.h), c.within) << c.w << "x" << c.h;
  }
}

// Pictures above 25 megapixels print as no picture: whole ones just over the cap, and small files
// whose header claims 16000x16000, are turned away by the size in their header.
TEST(Printer, PrintsPngJpegAndBmpPicturesAndNoneForBrokenOrOversizedOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;  // nullptr: no picture
  };
  using qv::testsupport::DeclaraTamanho;
  using qv::testsupport::ImagemCinza;
  const std::string png = qv::testing::PngDeTeste(40, 20), jpeg = JpegBytes(), bmp = BmpBytes();
  const Case cases[] = {{"png over the cap", ImagemCinza("png", 5001, 5000), nullptr},
                        {"jpeg over the cap", ImagemCinza("jpg", 5001, 5000), nullptr},
                        {"png claiming 16000x16000", DeclaraTamanho(png, 16000, 16000), nullptr},
                        {"jpeg claiming 16000x16000", DeclaraTamanho(jpeg, 16000, 16000), nullptr},
                        {"bmp claiming 6000x6000", DeclaraTamanho(bmp, 6000, 6000), nullptr},
                        {"png", png, "image"},
                        {"jpeg", jpeg, "jpeg"},
                        {"bmp", bmp, "image"},
                        {"empty", "", nullptr},
                        {"cut png", png.substr(0, png.size() / 2), nullptr},
                        {"cut jpeg", jpeg.substr(0, 40), nullptr},
                        {"cut bmp", bmp.substr(0, 30), nullptr},
                        {"gif", "GIF89a....", nullptr},
                        {"text", "logotipo", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = Picture::Decode(c.bytes);
    // Decode gives null for every case without an expected encoding: empty, cut, unknown formats
    // and oversized pictures alike.
    EXPECT_EQ(picture != nullptr, c.encoding != nullptr);
    const auto file = TempDir() / (std::string(c.name) + ".pdf");
    Printer printer(file, {});
    // The band is printed even when the picture is null, so the text beside it must still appear.
    printer.Print(Band(25).Image({0, 0, 25, 20}, picture).Text({30, 0, 100, 6}, "Empresa"));
    printer.Finish();
    const auto encodings = qv::testing::PdfImageEncodings(file);
    if (c.encoding) {
      ASSERT_EQ(encodings.size(), 1u);
      // A JPEG stays JPEG in the PDF, while PNG and BMP are stored as raw image data, which
      // pdfimages lists as "image".
      EXPECT_EQ(encodings[0], c.encoding);
    } else {
      EXPECT_TRUE(encodings.empty());
    }
    EXPECT_NE(PdfText(file).find("Empresa"), std::string::npos);
  }
}

// Each thread owns its own Printer and layout, with a title naming the thread and 200 + t rows.
TEST(Printer, FourThreadsPrintAtOnce) {
  const auto dir = TempDir();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &dir] {
      Layout layout = Ruled(true);
      layout.title = [t](const Totals&) { return Band(20).Text({0, 0, 190, 8}, "Impressão " + std::to_string(t)); };
      Printer printer(dir / ("thread" + std::to_string(t) + ".pdf"), layout);
      for (int n = 1; n <= 200 + t; ++n) printer.Print(Linha(n));
      printer.Finish();
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const auto file = dir / ("thread" + std::to_string(t) + ".pdf");
    const std::string text = PdfText(file);
    // Nine pages in every case: 23 + 7 × 25 = 198 rows fill eight pages, and the 2 to 5 rows left
    // plus the 20 mm summary fit on page 9.
    EXPECT_EQ(PdfPages(file), 9);
    EXPECT_NE(text.find("Impressão " + std::to_string(t)), std::string::npos);
    EXPECT_EQ(Count(text, "Linha "), 200 + t);
    const int rows = 200 + t;
    // For example, 200 rows total 200 × 201 / 2 = 20100.
    EXPECT_NE(text.find("RESUMO " + Money(Currency::fromUnits(rows * (rows + 1) / 2))), std::string::npos);
  }
}

TEST(Printer, LeavesNoFileWhenThePrintIsAbandonedOrCannotBeWritten) {
  const auto file = TempDir() / "abandonado.pdf";
  {
    std::ofstream(file) << "anterior";
    Printer printer(file, Ruled(false));
    printer.Print(Linha(1));
  }
  std::ifstream in(file);
  // A previous file at the target path keeps its content, and the ".part" check below shows no
  // partial file is left beside it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "anterior");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
  // A target whose folder does not exist makes the constructor throw.
  EXPECT_THROW(Printer printer(TempDir() / "sem-pasta" / "x.pdf", Layout{}), std::runtime_error);
}

TEST(Formats, AmountsAndDatesInPtBr) {
  // Raw currency has four decimals, so 12345000 is 1234.5, printed with '.' between thousands and
  // ',' before the cents.
  EXPECT_EQ(Money(Currency::fromRaw(12345000)), "1.234,50");
  // -5 raw is -0.0005, which rounds to zero and prints with no minus sign.
  EXPECT_EQ(Money(Currency::fromRaw(-5)), "0,00");
  EXPECT_EQ(Money(qv::db::Value()), "0,00");
  // -1234567890 raw is -123456.789, which rounds to -123.456,79.
  EXPECT_EQ(Money(qv::db::Value(Currency::fromRaw(-1234567890))), "-123.456,79");
  EXPECT_EQ(DateBR(qv::db::Value(qv::db::Date{2023, 5, 1})), "01/05/2023");
  EXPECT_EQ(DateDots(qv::db::Value(qv::db::Timestamp{{2023, 5, 1}, {8, 4, 9, 0}})), "01.05.2023");
  // A null value gives empty text as a date, but "0,00" as an amount.
  EXPECT_EQ(DateBR(qv::db::Value()), "");
}

}  // namespace

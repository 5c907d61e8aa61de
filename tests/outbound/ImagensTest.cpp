// The product pictures archive: the reading plan, the entries, pictures that cannot be read.
#include <turbojpeg.h>
#include <zip.h>

#include <fstream>
#include <set>
#include <tuple>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "sync/ArquivoImagens.h"
#include "tests/outbound/OutboundFixture.h"
#include "tests/support/ImagensGrandes.h"
#include "tests/support/Permissoes.h"

using namespace qv::sync;

namespace {

using Strings = std::vector<std::string>;

// A w x h picture in the format stb_image_write makes ("png", "bmp") or "jpg".
std::string Imagem(const std::string& formato, int w, int h, int canais = 3) {
  // The cast to size_t comes before the multiplication, so w * h * canais is computed in size_t
  // and not in int.
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * canais);
  // Multiplying by 37 varies the bytes, so each encoder gets a picture that is not flat.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
  std::string saida;
  // The encoders call this with each chunk, and it appends the chunk to the string passed as the
  // context.
  auto escreve = [](void* ctx, void* dados, int n) {
    static_cast<std::string*>(ctx)->append(static_cast<char*>(dados), n);
  };
  // Any other format matches no branch and returns an empty string. The 80 on the jpg line is the
  // JPEG quality.
  if (formato == "png") stbi_write_png_to_func(escreve, &saida, w, h, canais, pixels.data(), w * canais);
  if (formato == "bmp") stbi_write_bmp_to_func(escreve, &saida, w, h, canais, pixels.data());
  if (formato == "jpg") stbi_write_jpg_to_func(escreve, &saida, w, h, canais, pixels.data(), 80);
  return saida;
}

struct Entrada {
  std::string nome;
  // The width and height are zero when the entry is not a JPEG.
  int largura = 0, altura = 0;  // of the JPEG it holds (0 when it is not one)
  // Whether the entry is stored deflated rather than uncompressed.
  bool deflate = false;
};

// Lists the archive's entries in stored order and reads each one whole so turbojpeg can read its
// header. It throws when the file cannot be opened as a zip archive.
std::vector<Entrada> Entradas(const std::filesystem::path& arquivo) {
  int erro = 0;
  zip_t* z = zip_open(arquivo.c_str(), ZIP_RDONLY, &erro);
  if (!z) throw std::runtime_error("not a zip archive: " + arquivo.string());
  std::vector<Entrada> entradas;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string dados(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, dados.data(), st.size);
    zip_fclose(f);
    Entrada e{st.name, 0, 0, st.comp_method == ZIP_CM_DEFLATE};
    tjhandle tj = tjInitDecompress();
    int sub = 0, cores = 0;
    // A nonzero result means the header could not be read. Both sizes are reset to zero then,
    // since a failed call may have written into them.
    if (tjDecompressHeader3(tj, reinterpret_cast<unsigned char*>(dados.data()), dados.size(), &e.largura, &e.altura,
                            &sub, &cores) != 0)
      e.largura = e.altura = 0;
    tjDestroy(tj);
    entradas.push_back(e);
  }
  zip_close(z);
  return entradas;
}

class ImagensTest : public qv::testes::SaidaTest {
 protected:
  // Adds a row for company 1. The picture can be a blob, a string or null.
  void Insere(const std::string& codprd, const std::string& codimagem, int ordem, const qv::db::Value& imagem) {
    db_->execute(
        "INSERT INTO TPRODIMAGEM (CODEMPRESA, CODPRD, CODIMAGEM, ORDEMPESQUISA, IMAGEM) VALUES (1, :P, :C, :O, :I)",
        {{"P", codprd}, {"C", codimagem}, {"O", ordem}, {"I", imagem}});
  }
  // Runs the generator for the fixture's company and upload folder.
  ResultadoEstagio Gera() { return GeraArquivoImagens(*db_, kEmpresa, upload_, progresso_); }
};

}  // namespace

TEST(PlanoLeituraTest, PagesFrom200PicturesOn) {
  struct Caso {
    int quantidade, passagens, porPassagem;
  };
  for (const Caso& c : {Caso{0, 1, 0}, Caso{199, 1, 0}, Caso{200, 51, 4}, Caso{1234, 52, 24}, Caso{249, 63, 4},
                        Caso{202, 51, 4}, Caso{206, 53, 4}}) {  // 50.5 and 51.5 go to the even neighbour
    const PlanoLeitura p = PlanoLeituraImagens(c.quantidade);
    EXPECT_EQ(p.passagens, c.passagens) << c.quantidade;
    EXPECT_EQ(p.porPassagem, c.porPassagem) << c.quantidade;
  }
  // The extra pass is what keeps passes * porPassagem at or above the count when the division
  // rounds down.
  for (int c = 200; c <= 20000; ++c) {  // the passes always cover every picture
    const PlanoLeitura p = PlanoLeituraImagens(c);
    ASSERT_GE(p.passagens * p.porPassagem, c) << c;
  }
}

TEST_F(ImagensTest, PicturesBecomeJpegEntriesInSearchOrder) {
  // Four channels means the PNG has an alpha channel.
  Insere("0001", "B", 2, Imagem("png", 4, 3, 4));  // with transparency
  Insere("0001", "A", 1, Imagem("jpg", 8, 8));
  Insere("0007", "X", 0, Imagem("bmp", 5, 2));
  // Text that is no picture is reported and leaves no entry behind.
  Insere("0002", "Z", 1, std::string("isto não é uma imagem"));
  Insere("0003", "I", 1, Imagem("png", 2, 2));           // inactive product
  Insere("0001", "N", 9, nullptr);                       // no picture
  // The entry name shows the slashes turned into underscores.
  Insere("0007", "../../fora", 1, Imagem("png", 2, 2));  // a code that would leave the folder
  const auto r = Gera();
  ASSERT_TRUE(r.concluido);
  EXPECT_EQ(r.fila, Strings{"produtosimg"});
  // Seven rows are inserted; the inactive product's row and the null picture leave 5. The
  // unreadable picture of 0002 counts among them even though it only produces an error.
  EXPECT_EQ(r.registros, 5);
  EXPECT_EQ(progresso_.Le().FProcessados, 5);
  ASSERT_EQ(r.erros.size(), 1u);
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar imagem 0002 - Z.jpg:\r", 0), 0u) << r.erros[0];

  const auto entradas = Entradas(upload_ / "imagens.zip");
  // Four entries: the 5 records minus the picture that failed.
  ASSERT_EQ(entradas.size(), 4u);
  const std::vector<std::tuple<std::string, int, int>> esperadas{
      {"0001 - A.jpg", 8, 8}, {"0001 - B.jpg", 4, 3}, {"0007 - X.jpg", 5, 2}, {"0007 - .._.._fora.jpg", 2, 2}};
  for (size_t i = 0; i < entradas.size(); ++i) {
    EXPECT_EQ(entradas[i].nome, std::get<0>(esperadas[i]));
    // The PNG and BMP pictures come out as JPEGs with their own size.
    EXPECT_EQ(entradas[i].largura, std::get<1>(esperadas[i])) << entradas[i].nome;
    EXPECT_EQ(entradas[i].altura, std::get<2>(esperadas[i])) << entradas[i].nome;
    EXPECT_TRUE(entradas[i].deflate);
  }
  EXPECT_TRUE(std::filesystem::is_empty(upload_ / "Imagens"));  // the work files are gone
}

TEST_F(ImagensTest, NoPictureLeavesAnEmptyArchiveAndQueuesNothing) {
  Insere("0001", "A", 1, Imagem("png", 2, 2));
  ASSERT_TRUE(Gera().concluido);
  // The first run leaves an archive with one entry.
  ASSERT_EQ(Entradas(upload_ / "imagens.zip").size(), 1u);
  db_->execute("DELETE FROM TPRODIMAGEM");
  const auto r = Gera();  // a second run replaces the archive
  ASSERT_TRUE(r.concluido);
  EXPECT_TRUE(r.fila.empty());
  EXPECT_EQ(r.registros, 0);
  // The archive stays in place as an empty zip, so Entradas opens it and finds nothing.
  EXPECT_TRUE(Entradas(upload_ / "imagens.zip").empty());
}

// The archive holds the company's catalogue like the app's other files: only the server's user
// reads it and its work folder, also over an archive and a folder left wider by an older run,
// with pictures or without.
TEST_F(ImagensTest, TheArchiveAndItsWorkFolderArePrivate) {
  const qv::testes::UmaskComum umask;
  std::filesystem::create_directories(upload_ / "Imagens");
  // The work folder starts wider than private, so the check below shows the run narrowing it.
  std::filesystem::permissions(upload_ / "Imagens", std::filesystem::perms(0755));
  for (const bool comImagem : {true, false}) {
    SCOPED_TRACE(comImagem);
    db_->execute("DELETE FROM TPRODIMAGEM");
    if (comImagem) Insere("0001", "A", 1, Imagem("png", 2, 2));
    // Leftover bytes that are no zip: Entradas would throw if the run had not replaced the file.
    std::ofstream(upload_ / "imagens.zip") << "antigo";
    // The leftover file also starts wider than private.
    std::filesystem::permissions(upload_ / "imagens.zip", std::filesystem::perms(0644));
    ASSERT_TRUE(Gera().concluido);
    EXPECT_EQ(Entradas(upload_ / "imagens.zip").size(), comImagem ? 1u : 0u);
    // The archive ends up readable and writable by its owner alone, and the folder is only
    // accessible to its owner.
    EXPECT_EQ(qv::testes::Modo(upload_ / "imagens.zip"), 0600u);
    EXPECT_EQ(qv::testes::Modo(upload_ / "Imagens"), 0700u);
  }
}

TEST_F(ImagensTest, ManyPicturesAreReadInPagesEachOnce) {
  const std::string png = Imagem("png", 1, 1);
  // The 205 inserts run in one transaction.
  db_->transaction([&](qv::db::Transaction& tx) {
    for (int i = 0; i < 205; ++i)
      tx.execute(
          "INSERT INTO TPRODIMAGEM (CODEMPRESA, CODPRD, CODIMAGEM, ORDEMPESQUISA, IMAGEM) VALUES (1, '0001', :C, :O, "
          ":I)",
          {{"C", "IMG" + std::to_string(1000 + i)}, {"O", i % 7}, {"I", png}});
  });
  const auto r = Gera();
  ASSERT_TRUE(r.concluido);
  EXPECT_EQ(r.registros, 205);
  const auto entradas = Entradas(upload_ / "imagens.zip");
  ASSERT_EQ(entradas.size(), 205u);
  std::set<std::string> nomes;
  for (const auto& e : entradas) nomes.insert(e.nome);
  // 205 distinct names out of 205 entries: 205 is above 200, so the pictures are read in pages,
  // and no picture is read twice or left out.
  EXPECT_EQ(nomes.size(), 205u);
}

// Above 25 megapixels a picture is left out by the size its header states, never decoded, unless
// it is a camera JPEG that the decoder can reduce.
TEST(ConverteEmJpegTest, PicturesAboveTheCapAreLeftOutWithTheirSize) {
  struct Caso {
    const char* nome;
    std::string bytes;
    const char* tamanho;
  };
  using qv::testsupport::DeclaraTamanho;
  using qv::testsupport::ImagemCinza;
  using qv::testsupport::JpegCinza;
  // The DeclaraTamanho cases are small pictures whose header states a large size, so the refusal
  // rests on the header alone. 5001x5000 is 25,005,000 pixels, just above 25,000,000.
  const Caso casos[] = {{"png", ImagemCinza("png", 5001, 5000), "5001x5000"},
                        {"jpg progressivo", JpegCinza(5000, 5001, true), "5000x5001"},
                        {"png pequeno", DeclaraTamanho(Imagem("png", 8, 8), 16000, 16000), "16000x16000"},
                        {"jpg pequeno", DeclaraTamanho(Imagem("jpg", 8, 8), 16000, 16000), "16000x16000"},
                        {"bmp pequeno", DeclaraTamanho(Imagem("bmp", 8, 8), 6000, 6000), "6000x6000"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::string erro;
    EXPECT_FALSE(ConverteEmJpeg(c.bytes, &erro));
    // The message carries the size the header states.
    EXPECT_NE(erro.find(c.tamanho), std::string::npos) << erro;
    EXPECT_NE(erro.find("25 megapixels"), std::string::npos) << erro;
    // ImagemLegivel refuses the same pictures.
    EXPECT_FALSE(ImagemLegivel(c.bytes));
  }
  // 2000x1000 is 2 megapixels, well under the cap.
  EXPECT_TRUE(ImagemLegivel(ImagemCinza("png", 2000, 1000)));
}

// Reads only the header. If it cannot be read, the pair stays 0, 0.
std::pair<int, int> TamanhoJpeg(const std::string& jpeg) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cores = 0;
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h, &sub, &cores);
  tjDestroy(tj);
  return {w, h};
}

// Camera photos above the cap are decoded at the largest of the decoder's reduced scales that
// fits it (7/8, 3/4, ... 1/8), so the decoded picture is never larger than the cap allows.
TEST(ConverteEmJpegTest, CameraJpegsAboveTheCapAreDecodedReduced) {
  struct Caso {
    int largura, altura, larguraSaida, alturaSaida;
  };
  // 5001 * 7/8 = 4375.875, which comes out as 4376, so a fraction of a pixel rounds up.
  const Caso casos[] = {{5000, 5001, 4375, 4376},     // 7/8
                        {7008, 4672, 5256, 3504},     // 33 MP: 7/8 gives 25.07 MP, 3/4 fits
                        {11648, 8736, 4368, 3276}};  // 102 MP: 1/2 gives 25.4 MP, 3/8 fits
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.largura) + "x" + std::to_string(c.altura));
    std::string erro;
    const auto jpeg = ConverteEmJpeg(qv::testsupport::JpegCinza(c.largura, c.altura), &erro);
    ASSERT_TRUE(jpeg) << erro;
    EXPECT_EQ(TamanhoJpeg(*jpeg), std::make_pair(c.larguraSaida, c.alturaSaida));
  }
}

TEST_F(ImagensTest, CameraPhotosGoInReducedAndOversizedOthersStayOut) {
  // The 7008x4672 camera photo goes into the archive at 3/4 scale, as the test above shows.
  Insere("0001", "CAMERA", 1, qv::testsupport::JpegCinza(7008, 4672));
  Insere("0001", "PEQUENA", 2, Imagem("jpg", 8, 8));
  Insere("0007", "PNG", 1, qv::testsupport::ImagemCinza("png", 5001, 5000));
  const auto r = Gera();
  ASSERT_TRUE(r.concluido);
  // Three records: the refused PNG counts even though it has no entry.
  EXPECT_EQ(r.registros, 3);
  ASSERT_EQ(r.erros.size(), 1u);
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar imagem 0007 - PNG.jpg:\r", 0), 0u) << r.erros[0];
  // The message states the picture's size and the cap.
  EXPECT_NE(r.erros[0].find("5001x5000 pixels, acima do limite de 25 megapixels"), std::string::npos) << r.erros[0];
  const auto entradas = Entradas(upload_ / "imagens.zip");
  ASSERT_EQ(entradas.size(), 2u);
  EXPECT_EQ(entradas[0].nome, "0001 - CAMERA.jpg");
  EXPECT_EQ(std::make_pair(entradas[0].largura, entradas[0].altura), std::make_pair(5256, 3504));
  EXPECT_EQ(entradas[1].nome, "0001 - PEQUENA.jpg");
  EXPECT_EQ(std::make_pair(entradas[1].largura, entradas[1].altura), std::make_pair(8, 8));
}

TEST(ConverteEmJpegTest, TellsWhatCannotBeRead) {
  std::string erro;
  // Empty input is refused, and the message is not empty.
  EXPECT_FALSE(ConverteEmJpeg("", &erro));
  EXPECT_FALSE(erro.empty());
  // The explicit length of 12 keeps the whole literal, with no terminator added.
  EXPECT_FALSE(ImagemLegivel(std::string("\xFF\xD8\xFF\xE0 cortado", 12)));  // a JPEG cut short
  // A small BMP is readable.
  EXPECT_TRUE(ImagemLegivel(Imagem("bmp", 3, 3)));
}

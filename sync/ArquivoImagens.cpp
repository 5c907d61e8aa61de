#include "sync/ArquivoImagens.h"

#include <turbojpeg.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/report/Picture.h"
#include "sync/ArquivoFluxo.h"

namespace qv::sync {

namespace {

namespace fs = std::filesystem;
using db::Row;
using db::Rows;

constexpr int kQualidadeJpeg = 90;

// Pictures of products that go to the app: active, exported, sellable, with a price of
// their own or of a branch.
constexpr const char* kDeImagens =
    " FROM TPRODIMAGEM PI JOIN TPRODUTO P ON P.CODEMPRESA = :EMP AND P.CODPRD = PI.CODPRD"
    " WHERE COALESCE(PI.CODEMPRESA, 1) = :EMP AND PI.IMAGEM IS NOT NULL AND P.TIPOITEM IN ('00', '04') AND"
    " COALESCE(P.NAOEXPORTARPALM, 'T') = 'F' AND COALESCE(P.INATIVO, 'T') = 'F' AND (COALESCE(P.PRECO1, 0) > 0 OR"
    " EXISTS (SELECT 1 FROM TPRODFIL PF WHERE PF.CODEMPRESA = P.CODEMPRESA AND PF.CODPRD = P.CODPRD AND"
    " COALESCE(PF.PRECO, 0) > 0))";

std::string ConsultaImagens(const PlanoLeitura& plano) {
  const std::string pagina = plano.porPassagem > 0 ? "FIRST :PAGINA SKIP :SALTO " : "";
  return "SELECT " + pagina + "PI.CODPRD, PI.CODIMAGEM, COALESCE(PI.ORDEMPESQUISA, 0) AS ORDEMPESQUISA, PI.IMAGEM" +
         kDeImagens + " ORDER BY PI.CODPRD, PI.ORDEMPESQUISA, PI.CODIMAGEM";
}

struct Rgb {
  int largura = 0, altura = 0;
  std::vector<unsigned char> pixels;  // 3 bytes per pixel, rows top to bottom
};

struct Tj {
  tjhandle h;
  explicit Tj(tjhandle handle) : h(handle) {}
  ~Tj() {
    if (h) tjDestroy(h);
  }
};

bool PareceJpeg(std::string_view b) {
  return b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8;
}

// Camera JPEGs above the pixel cap are decoded at one of the decoder's reduced scales, up to the
// largest cameras' 100 to 108 megapixels; beyond that a header is more likely a lie than a photo.
constexpr long long kMaxPixelsJpegReduzido = 128'000'000;

// A progressive JPEG holds the coefficients of the whole picture while it decodes, whatever the
// scale; only a sequential one decodes within the memory of its reduced size. The frame header is
// found by walking the segments, as an Exif thumbnail carries frame headers of its own.
bool JpegSequencial(std::string_view b) {
  const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  size_t i = 2;
  while (i + 4 <= b.size() && byte(i) == 0xFF) {
    const unsigned marcador = byte(i + 1);
    if (marcador == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    if (marcador >= 0xC0 && marcador <= 0xCF && marcador != 0xC4 && marcador != 0xC8 && marcador != 0xCC)
      return marcador != 0xC2 && marcador != 0xC6 && marcador != 0xCA && marcador != 0xCE;
    if (marcador == 0xDA) return false;
    i += 2 + (byte(i + 2) << 8 | byte(i + 3));
  }
  return false;
}

// The largest of the decoder's reduced scales at which the picture fits the pixel cap.
std::optional<tjscalingfactor> EscalaDentroDoLimite(int largura, int altura) {
  int quantas = 0;
  const tjscalingfactor* escalas = tjGetScalingFactors(&quantas);
  std::optional<tjscalingfactor> melhor;
  for (int i = 0; escalas && i < quantas; ++i) {
    const tjscalingfactor f = escalas[i];
    if (f.num >= f.denom || !report::WithinPixelCap(TJSCALED(largura, f), TJSCALED(altura, f))) continue;
    if (!melhor || f.num * melhor->denom > melhor->num * f.denom) melhor = f;
  }
  return melhor;
}

// Decodes at the given scale. A warning (extra bytes between segments, a file cut short) still
// gives the picture, as image viewers show it.
std::optional<Rgb> DecodificaJpeg(std::string_view bytes, tjscalingfactor escala = {1, 1}) {
  Tj tj(tjInitDecompress());
  if (!tj.h) return std::nullopt;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto tamanho = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subamostragem = 0, cores = 0;
  if (tjDecompressHeader3(tj.h, src, tamanho, &w, &h, &subamostragem, &cores) != 0 || w <= 0 || h <= 0)
    return std::nullopt;
  w = TJSCALED(w, escala);
  h = TJSCALED(h, escala);
  Rgb img{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3)};
  if (tjDecompress2(tj.h, src, tamanho, img.pixels.data(), w, 0, h, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj.h) != TJERR_WARNING)
    return std::nullopt;
  return img;
}

// A JPEG above the cap at a reduced scale, when it is sequential and not beyond what cameras make.
std::optional<Rgb> DecodificaJpegReduzido(std::string_view bytes, int largura, int altura) {
  if (!PareceJpeg(bytes) || static_cast<long long>(largura) * altura > kMaxPixelsJpegReduzido ||
      !JpegSequencial(bytes))
    return std::nullopt;
  const auto escala = EscalaDentroDoLimite(largura, altura);
  if (!escala) return std::nullopt;
  return DecodificaJpeg(bytes, *escala);
}

// Other formats through stb_image; transparent parts are laid on white, as JPEG has no alpha.
std::optional<Rgb> DecodificaOutros(std::string_view bytes, std::string* erro) {
  int w = 0, h = 0, canais = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> rgba(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &canais, 4),
      stbi_image_free);
  if (!rgba) {
    if (erro) *erro = stbi_failure_reason() ? stbi_failure_reason() : "formato desconhecido";
    return std::nullopt;
  }
  Rgb img{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3)};
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    const unsigned char* px = rgba.get() + p * 4;
    for (int c = 0; c < 3; ++c)
      img.pixels[p * 3 + c] = static_cast<unsigned char>((px[c] * px[3] + 255 * (255 - px[3])) / 255);
  }
  return img;
}

// The width and height the picture's header states, read without decoding it.
std::optional<std::pair<int, int>> TamanhoDeclarado(std::string_view bytes) {
  int w = 0, h = 0, subamostragem = 0, cores = 0;
  if (PareceJpeg(bytes)) {
    Tj tj(tjInitDecompress());
    if (tj.h && tjDecompressHeader3(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned long>(bytes.size()), &w, &h, &subamostragem, &cores) == 0)
      return std::make_pair(w, h);
  }
  if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &cores))
    return std::make_pair(w, h);
  return std::nullopt;
}

std::optional<Rgb> Decodifica(std::string_view bytes, std::string* erro) {
  if (bytes.empty()) {
    if (erro) *erro = "imagem vazia";
    return std::nullopt;
  }
  if (const auto tamanho = TamanhoDeclarado(bytes); tamanho && !report::WithinPixelCap(tamanho->first, tamanho->second)) {
    if (auto img = DecodificaJpegReduzido(bytes, tamanho->first, tamanho->second)) return img;
    if (erro)
      *erro = "imagem de " + std::to_string(tamanho->first) + "x" + std::to_string(tamanho->second) +
              " pixels, acima do limite de " + std::to_string(report::kMaxPicturePixels / 1'000'000) + " megapixels";
    return std::nullopt;
  }
  if (PareceJpeg(bytes))
    if (auto img = DecodificaJpeg(bytes)) return img;
  return DecodificaOutros(bytes, erro);
}

std::string CodificaJpeg(const Rgb& img) {
  Tj tj(tjInitCompress());
  unsigned char* saida = nullptr;
  unsigned long tamanho = 0;
  if (!tj.h || tjCompress2(tj.h, img.pixels.data(), img.largura, 0, img.altura, TJPF_RGB, &saida, &tamanho, TJSAMP_420,
                           kQualidadeJpeg, 0) != 0) {
    if (saida) tjFree(saida);
    throw std::runtime_error(std::string("falha ao gerar JPEG: ") + tjGetErrorStr2(tj.h));
  }
  std::string jpeg(reinterpret_cast<char*>(saida), tamanho);
  tjFree(saida);
  return jpeg;
}

// An archive with no entry: just the end-of-central-directory record.
void GravaZipVazio(const fs::path& arquivo) {
  const std::string vazio{"PK\x05\x06", 4};
  os::WriteFileAtomic(arquivo, vazio + std::string(18, '\0'), os::Access::Private);
}

// Where libzip writes the archive: a file replaced whole when the archive closes (os::AtomicFile),
// private like every other file for the app (0600). The archive is always written new: nothing
// is read back from it.
class SaidaZipPrivada {
 public:
  explicit SaidaZipPrivada(fs::path destino) : destino_(std::move(destino)) { zip_error_init(&erro_); }
  ~SaidaZipPrivada() { zip_error_fini(&erro_); }
  SaidaZipPrivada(const SaidaZipPrivada&) = delete;
  SaidaZipPrivada& operator=(const SaidaZipPrivada&) = delete;

  // A libzip source over this output (it must outlive the source), or null with `erro` set.
  zip_source_t* Fonte(zip_error_t* erro) { return zip_source_function_create(&SaidaZipPrivada::Chamada, this, erro); }

 private:
  static zip_int64_t Chamada(void* saida, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    return static_cast<SaidaZipPrivada*>(saida)->Executa(dados, tamanho, comando);
  }

  zip_int64_t Executa(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    try {
      switch (comando) {
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: return Falha(ZIP_ER_READ, ENOENT);  // no archive yet: libzip makes a new one
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&erro_, dados, tamanho);
        case ZIP_SOURCE_BEGIN_WRITE: arquivo_.emplace(destino_, os::Access::Private); return 0;
        case ZIP_SOURCE_WRITE:
          arquivo_->write({static_cast<const char*>(dados), static_cast<size_t>(tamanho)});
          return static_cast<zip_int64_t>(tamanho);
        case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(arquivo_->seek(0, SEEK_CUR));
        case ZIP_SOURCE_SEEK_WRITE: {
          const auto* busca = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, dados, tamanho, &erro_);
          if (!busca) return -1;
          arquivo_->seek(busca->offset, busca->whence);
          return 0;
        }
        case ZIP_SOURCE_COMMIT_WRITE: arquivo_->commit(); arquivo_.reset(); return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE: arquivo_.reset(); return 0;
        case ZIP_SOURCE_FREE: return 0;
        default: return Falha(ZIP_ER_OPNOTSUPP, 0);
      }
    } catch (const std::system_error& e) {
      return Falha(ZIP_ER_WRITE, e.code().value());
    }
  }

  zip_int64_t Falha(int codigo, int sistema) {
    zip_error_set(&erro_, codigo, sistema);
    return -1;
  }

  fs::path destino_;
  std::optional<os::AtomicFile> arquivo_;  // while libzip writes
  zip_error_t erro_;
};

// The archive is written when it closes; until then its entries are the JPEG files of the
// work folder, which are removed afterwards.
class ArquivoZip {
 public:
  ArquivoZip(fs::path arquivo, fs::path pastaTrabalho)
      : arquivo_(std::move(arquivo)), pasta_(std::move(pastaTrabalho)), saida_(arquivo_) {
    os::CreatePrivateFolders(pasta_);
  }
  ~ArquivoZip() {
    if (zip_) zip_discard(zip_);
    RemoveTemporarios();
  }

  void Adiciona(const std::string& nome, const std::string& jpeg) {
    const fs::path temporario = pasta_ / nome;
    temporarios_.push_back(temporario);
    std::ofstream(temporario, std::ios::binary | std::ios::trunc)
        .write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    if (fs::file_size(temporario) != jpeg.size())
      throw std::runtime_error("não foi possível gravar " + temporario.string());
    Abre();
    zip_source_t* fonte = zip_source_file(zip_, temporario.c_str(), 0, -1);
    if (!fonte) throw std::runtime_error(zip_strerror(zip_));
    const zip_int64_t i = zip_file_add(zip_, nome.c_str(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (i < 0) {
      zip_source_free(fonte);
      throw std::runtime_error(zip_strerror(zip_));
    }
    zip_set_file_compression(zip_, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 0);
  }

  void Fecha() {
    if (!zip_) return GravaZipVazio(arquivo_);
    if (zip_close(zip_) != 0) throw std::runtime_error(zip_strerror(zip_));
    zip_ = nullptr;
  }

 private:
  void Abre() {
    if (zip_) return;
    zip_error_t erro;
    zip_error_init(&erro);
    if (zip_source_t* fonte = saida_.Fonte(&erro)) {
      zip_ = zip_open_from_source(fonte, ZIP_CREATE | ZIP_TRUNCATE, &erro);
      if (!zip_) zip_source_free(fonte);
    }
    if (!zip_) {
      const std::string msg = zip_error_strerror(&erro);
      zip_error_fini(&erro);
      throw std::runtime_error("não foi possível criar " + arquivo_.string() + ": " + msg);
    }
    zip_error_fini(&erro);
  }

  void RemoveTemporarios() {
    std::error_code ec;
    for (const auto& t : temporarios_) fs::remove(t, ec);
  }

  fs::path arquivo_, pasta_;
  SaidaZipPrivada saida_;
  zip_t* zip_ = nullptr;
  std::vector<fs::path> temporarios_;
};

int ContaImagens(db::Database& db, int codEmpresa) {
  const Rows r = db.query(std::string("SELECT COALESCE(COUNT(*), 0)") + kDeImagens, {{"EMP", codEmpresa}});
  return r.empty() ? 0 : static_cast<int>(r[0][0].asIntOr(0));
}

// A picture converted on a thread of its own; the archive takes them in reading order.
struct ImagemConvertida {
  std::string nome;
  std::optional<std::string> jpeg;
  std::string erro;
};

std::future<ImagemConvertida> Converte(const Row& linha) {
  std::string nome = NomeArquivoSeguro(linha["CODPRD"].asString() + " - " + linha["CODIMAGEM"].asString() + ".jpg");
  return std::async(std::launch::async, [nome = std::move(nome), bytes = linha["IMAGEM"].text()]() mutable {
    ImagemConvertida c{std::move(nome), {}, {}};
    c.jpeg = ConverteEmJpeg(bytes, &c.erro);
    return c;
  });
}

// Pictures being converted, at most one per processor at a time.
class Conversoes {
 public:
  Conversoes(ArquivoZip& zip, Progresso& progresso, ResultadoEstagio& r) : zip_(zip), progresso_(progresso), r_(r) {}

  void Acrescenta(const Row& linha) {
    emCurso_.push_back(Converte(linha));
    if (emCurso_.size() >= kParalelas) Empacota();
  }
  void Termina() {
    while (!emCurso_.empty()) Empacota();
  }

 private:
  void Empacota() {
    ImagemConvertida c = emCurso_.front().get();
    emCurso_.pop_front();
    if (c.jpeg)
      zip_.Adiciona(c.nome, *c.jpeg);
    else
      r_.erros.push_back(LinhaDeErro("imagem " + c.nome, c.erro));
    progresso_.Avanca();
    ++r_.registros;
  }

  static inline const size_t kParalelas = std::max(1u, std::thread::hardware_concurrency());
  ArquivoZip& zip_;
  Progresso& progresso_;
  ResultadoEstagio& r_;
  std::deque<std::future<ImagemConvertida>> emCurso_;
};

}  // namespace

PlanoLeitura PlanoLeituraImagens(int quantidade) {
  if (quantidade < 200) return {};
  const int pagina = quantidade / 50;
  int paginas = quantidade / pagina;
  const int resto = quantidade % pagina;
  if (2 * resto > pagina || (2 * resto == pagina && paginas % 2 == 1)) ++paginas;
  return {paginas + 1, pagina};
}

bool CondicaoImagens(db::Database& db) {
  const Rows r = db.query(
      "select coalesce(count(*),0) from tmobile where coalesce(HABILITAIMAGEM,'F') = 'T' AND"
      " COALESCE(ATIVO,'T') = 'T' AND COALESCE(USER_UID,'') <> ''");
  return !r.empty() && r[0][0].asIntOr(0) >= 1;
}

std::optional<std::string> ConverteEmJpeg(std::string_view bytes, std::string* erro) {
  const auto img = Decodifica(bytes, erro);
  if (!img) return std::nullopt;
  return CodificaJpeg(*img);
}

bool ImagemLegivel(std::string_view bytes) { return Decodifica(bytes, nullptr).has_value(); }

ResultadoEstagio GeraArquivoImagens(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                    Progresso& progresso) {
  return ExecutaEstagio("imagens.zip", [&](ResultadoEstagio& r) {
    progresso.Zera();
    const int total = ContaImagens(db, codEmpresa);
    const PlanoLeitura plano = PlanoLeituraImagens(total);
    const std::string sql = ConsultaImagens(plano);
    ArquivoZip zip(pastaUpload / "imagens.zip", pastaUpload / "Imagens");
    Conversoes conversoes(zip, progresso, r);
    for (int passagem = 0; passagem < plano.passagens; ++passagem) {
      db::Params params{{"EMP", codEmpresa}, {"PAGINA", plano.porPassagem}, {"SALTO", passagem * plano.porPassagem}};
      FluxoLinhas imagens(db, sql, std::move(params), 1, 2);
      while (const Row* linha = imagens.Proxima()) {
        progresso.DefineTotal(total);
        conversoes.Acrescenta(*linha);
      }
    }
    conversoes.Termina();
    zip.Fecha();
    progresso.Conclui();
    r.arquivos.push_back(pastaUpload / "imagens.zip");
    if (total >= 1) r.fila.push_back("produtosimg");
  });
}

}  // namespace qv::sync

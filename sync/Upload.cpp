/*
 * Turns queue lines into upload items, names the cloud objects and sends a batch of files to
 * storage on a worker thread, trying again on failures that may mend. FilaEnvio starts its thread
 * when it is built: the thread signs in first, then sends the requests in order and stores one
 * response for each. Respostas hands out only the responses not yet handed out, under the mutex
 * the worker writes with. Para sets the stop flag, wakes any pause and joins the thread; the
 * destructor calls it.
 */
#include "sync/Upload.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "cloud/Encoding.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

namespace {

// Captions for a file that was sent: the one with the period goes to the three shop-wide files and
// condpgto, the one without to statusmov and param.
constexpr const char* kEnviado = "Arquivo Enviado.";
constexpr const char* kEnviadoSemPonto = "Arquivo Enviado";

std::string Junta(std::string_view a, std::string_view b) {
  std::string s(a);
  s += '/';
  s += b;
  return s;
}

// A seller's file kind: its queue prefix, where its object goes and how its local file is named.
struct TipoVendedor {
  const char* prefixo;
  TipoUpload tipo;
  Estagio estagio;
  bool arquivoUnico;  // one local file for every seller ("condpgto.json")
  const char* legendaEnviado;
};

constexpr std::array<TipoVendedor, 3> kTiposVendedor{{
    {"condpgto", TipoUpload::CondPgto, Estagio::CondPgto, true, kEnviado},
    {"statusmov", TipoUpload::StatusMov, Estagio::StatusMov, false, kEnviadoSemPonto},
    {"param", TipoUpload::Param, Estagio::Param, false, kEnviadoSemPonto},
}};

// The text after the prefix is the seller code: "statusmov12" gives codven "12" and local file
// "statusmov12.json", while "condpgto12" gives "condpgto.json" logged as "condpgto.json (vendedor
// 12)". A bare "param" gives an empty codven. Lines matching no prefix give nullopt.
std::optional<ItemUpload> ItemDeVendedor(std::string_view arquivo) {
  for (const auto& t : kTiposVendedor) {
    if (!arquivo.starts_with(t.prefixo)) continue;
    const std::string codven(arquivo.substr(std::string_view(t.prefixo).size()));
    const std::string nome = std::string(t.prefixo) + (t.arquivoUnico ? std::string() : codven) + ".json";
    // One local file goes to every seller: its lines say which seller's copy they tell of.
    const std::string nomeNoLog = t.arquivoUnico ? nome + " (vendedor " + codven + ")" : nome;
    return ItemUpload{t.tipo, NomeArquivoSeguro(nome), codven, nomeNoLog, t.legendaEnviado, t.estagio};
  }
  return std::nullopt;
}

}  // namespace

// Returns an empty name when cnpj is empty, or when a seller kind has an empty uid. Shop-wide
// files sit at cnpj/file and seller kinds at cnpj/uid/file: cnpj "123", uid "u" and Param give
// "123/u/param.json". The seller code plays no part in the name.
std::string NomeObjeto(TipoUpload tipo, std::string_view cnpj, std::string_view uid) {
  if (cnpj.empty()) return {};
  switch (tipo) {
    case TipoUpload::Produtos: return Junta(cnpj, "produtos.json");
    case TipoUpload::Clientes: return Junta(cnpj, "clientes.json");
    case TipoUpload::ImagensZip: return Junta(cnpj, "imagens.zip");
    case TipoUpload::CondPgto:
    case TipoUpload::Param:
    case TipoUpload::StatusMov: break;
  }
  if (uid.empty()) return {};
  const char* nome = tipo == TipoUpload::CondPgto ? "condpgto.json"
                     : tipo == TipoUpload::Param  ? "param.json"
                                                  : "statusmov.json";
  return Junta(Junta(cnpj, uid), nome);
}

std::string TipoConteudo(TipoUpload tipo) {
  return tipo == TipoUpload::ImagensZip ? "application/zip" : "application/json";
}

// The three shop-wide kinds need an exact match, so "produtosimg" is never read as "produtos"
// followed by a seller code.
std::optional<ItemUpload> ClassificaLinha(std::string_view arquivo) {
  if (arquivo == "produtos")
    return ItemUpload{TipoUpload::Produtos, "produtos.json", {}, "produtos.json", kEnviado, Estagio::Produtos};
  if (arquivo == "clientes")
    return ItemUpload{TipoUpload::Clientes, "clientes.json", {}, "clientes.json", kEnviado, Estagio::Clientes};
  if (arquivo == "produtosimg")
    return ItemUpload{TipoUpload::ImagensZip, "imagens.zip", {}, "produtosimg.zip", kEnviado, Estagio::ProdIMG};
  return ItemDeVendedor(arquivo);
}

// {"a", "b"} gives "Arquivos não enviados (2): a, b.".
std::string LinhaNaoEnviados(const std::vector<std::string>& nomes) {
  std::string lista;
  for (const auto& n : nomes) lista += (lista.empty() ? "" : ", ") + n;
  return "Arquivos não enviados (" + std::to_string(nomes.size()) + "): " + lista + ".";
}

// A single static for the whole process, read by every queue that is handed a copy of it.
TentativasEnvio& TentativasEnvioNuvem() {
  static TentativasEnvio tentativas;
  return tentativas;
}

namespace {

// A failure that another try may mend: the line, a time-out, an unreadable or short answer, or
// the service busy or failing on its side.
bool ValeNovaTentativa(const cloud::Status& s) {
  switch (s.kind) {
    case cloud::ErrorKind::Transport:
    case cloud::ErrorKind::Timeout:
    case cloud::ErrorKind::BadAnswer:
    case cloud::ErrorKind::Incomplete:
      return true;
    case cloud::ErrorKind::Service:
      // Among service errors, only 5xx, 408 (time-out) and 429 (too many requests) are worth
      // another try.
      return s.httpStatus >= 500 || s.httpStatus == 408 || s.httpStatus == 429;
    default:
      return false;
  }
}

// Whether the store already holds exactly the file's bytes (an upload whose answer was lost).
bool JaNaNuvem(const cloud::StorageClient& armazenamento, const PedidoEnvio& p) {
  const auto meta = armazenamento.metadata(p.objeto);
  if (!meta) return false;
  std::error_code ec;
  // Sizes are compared before hashing, so a file of the wrong size is never read. An object with
  // no stored hash counts as not there.
  const auto tamanho = std::filesystem::file_size(p.arquivo, ec);
  if (ec || meta->size != tamanho || meta->md5Hash.empty()) return false;
  const auto md5 = cloud::md5Base64OfFile(p.arquivo);
  return md5 && *md5 == meta->md5Hash;
}

// A file refused before its turn (no object name, no sign-in): answered without a try.
RespostaEnvio Recusada(size_t posicao, const PedidoEnvio& p) {
  return {posicao, cloud::Status::failure(cloud::ErrorKind::LocalFile, p.recusa), p.recusa};
}

}  // namespace

namespace {

// Calls `chamada` again, after a growing pause, while it fails in a way another try may mend;
// `feitaAssimMesmo` may find that a failed call took effect all the same.
cloud::Status ComNovasTentativas(const TentativasEnvio& tentativas,
                                 const std::function<bool(std::chrono::milliseconds)>& pausa,
                                 const std::function<cloud::Status()>& chamada,
                                 const std::function<bool()>& feitaAssimMesmo = {}) {
  // With 3 tries and a 1 s pause: call, pause 1 s, call, pause 2 s, call, then return the third
  // status. A failure that cannot mend returns at once, without asking feitaAssimMesmo. A pause
  // cut short by a stop returns the last status.
  auto espera = tentativas.pausa;
  for (int tentativa = 1;; ++tentativa) {
    const cloud::Status status = chamada();
    if (status.ok() || !ValeNovaTentativa(status)) return status;
    if (feitaAssimMesmo && feitaAssimMesmo()) return cloud::Status::success();
    if (tentativa >= tentativas.tentativas || !pausa(espera)) return status;
    espera *= 2;
  }
}

}  // namespace

cloud::Status EnviaComTentativas(const cloud::StorageClient& armazenamento, const PedidoEnvio& p,
                                 const TentativasEnvio& tentativas,
                                 const std::function<bool(std::chrono::milliseconds)>& pausa) {
  // An exception becomes a LocalFile failure, which ValeNovaTentativa does not try again.
  const auto envia = [&] {
    try {
      return armazenamento.upload(p.objeto, p.arquivo, p.tipoConteudo).status();
    } catch (const std::exception& e) {
      return cloud::Status::failure(cloud::ErrorKind::LocalFile, e.what());
    }
  };
  return ComNovasTentativas(tentativas, pausa, envia, [&] { return JaNaNuvem(armazenamento, p); });
}

FilaEnvio::FilaEnvio(std::shared_ptr<const cloud::StorageClient> armazenamento, std::vector<PedidoEnvio> pedidos,
                     Entrada entrada, TentativasEnvio tentativas)
    : armazenamento_(std::move(armazenamento)),
      pedidos_(std::move(pedidos)),
      entrada_(std::move(entrada)),
      tentativas_(tentativas) {
  respostas_.reserve(pedidos_.size());
  // The thread starts in the constructor body, after every member initializer has run, because
  // Envia reads them.
  thread_ = std::thread([this] { Envia(); });
}

FilaEnvio::~FilaEnvio() { Para(); }

void FilaEnvio::Para() {
  {
    std::lock_guard lk(m_);
    parar_ = true;
  }
  acorda_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool FilaEnvio::Pausa(std::chrono::milliseconds tempo) {
  std::unique_lock lk(m_);
  // wait_for with a predicate returns true when parar_ was set. Pausa therefore returns false on a
  // stop and true when the whole time passed.
  return !acorda_.wait_for(lk, tempo, [&] { return parar_; });
}

RespostaEnvio FilaEnvio::EnviaUm(size_t posicao, bool semNovasTentativas) {
  const PedidoEnvio& p = pedidos_[posicao];
  if (!p.recusa.empty()) return Recusada(posicao, p);
  TentativasEnvio tentativas = tentativas_;
  if (semNovasTentativas) tentativas.tentativas = 1;  // the file before already spent its tries on a silent store
  cloud::Status status = EnviaComTentativas(*armazenamento_, p, tentativas, [this](auto tempo) { return Pausa(tempo); });
  // The reason is filled even on success. Callers read status to tell the cases apart.
  std::string motivo = cloud::UserMessage(status);
  return {posicao, std::move(status), std::move(motivo)};
}

// std::exchange leaves the reason only on the first untried, unrefused response; the later ones
// get an empty reason, so the explanation shows once. Refused requests keep their own reasons.
void FilaEnvio::DesisteDosRestantes(size_t primeiro, cloud::ErrorKind tipo, std::string motivo) {
  for (size_t i = primeiro; i < pedidos_.size(); ++i) {
    const PedidoEnvio& p = pedidos_[i];
    if (!p.recusa.empty()) {
      Responde(Recusada(i, p));
      continue;
    }
    Responde({i, cloud::Status::failure(tipo, "not tried"), std::exchange(motivo, {})});
  }
}

void FilaEnvio::SemEntrada(const cloud::Status& falha) {
  const auto semRecusa = [](const PedidoEnvio& p) { return p.recusa.empty(); };
  // The count leaves out refused files: 1 gives "o arquivo não foi enviado.", 3 gives "os 3
  // arquivos não foram enviados.".
  const auto quantos = std::count_if(pedidos_.begin(), pedidos_.end(), semRecusa);
  DesisteDosRestantes(0, falha.kind,
                      cloud::UserMessage(falha) + " Sem acesso à nuvem, " +
                          (quantos == 1 ? std::string("o arquivo não foi enviado.")
                                        : "os " + std::to_string(quantos) + " arquivos não foram enviados."));
}

void FilaEnvio::Responde(RespostaEnvio r) {
  std::lock_guard lk(m_);
  respostas_.push_back(std::move(r));
}

void FilaEnvio::Envia() {
  // Sign-in runs only when a sign-in call was given and there is something to send. On failure
  // every request is answered without a try.
  if (entrada_ && !pedidos_.empty()) {
    // The sign-in is tried again like an upload: a line that is back in a moment loses no file.
    const cloud::Status entrada = ComNovasTentativas(tentativas_, [this](auto tempo) { return Pausa(tempo); }, entrada_);
    if (!entrada.ok()) return SemEntrada(entrada);
  }
  int inacessiveis = 0;  // files in a row that failed without reaching the store
  cloud::Status ultima;
  for (size_t i = 0; i < pedidos_.size(); ++i) {
    {
      std::lock_guard lk(m_);
      // The stop is checked before each file. After a stop, the requests not yet reached get no
      // response at all.
      if (parar_) return;
    }
    // A limit of 0 turns this give-up off. With a limit of 3, three unreachable files in a row
    // make the fourth and all after it untried failures with the kind of the last status.
    if (tentativas_.inacessiveis > 0 && inacessiveis >= tentativas_.inacessiveis) {
      const size_t restantes = pedidos_.size() - i;
      return DesisteDosRestantes(
          i, ultima.kind,
          cloud::UserMessage(ultima) + " Após " + std::to_string(tentativas_.inacessiveis) +
              " arquivos seguidos sem resposta da nuvem, " +
              (restantes == 1 ? std::string("o arquivo restante não foi enviado.")
                              : "os " + std::to_string(restantes) + " arquivos restantes não foram enviados."));
    }
    // While the streak is above zero, each file gets a single try, so an unreachable store is not
    // paid for with full retries on every file.
    RespostaEnvio r = EnviaUm(i, inacessiveis > 0);
    // Refused requests neither add to the streak nor reset it.
    if (pedidos_[i].recusa.empty()) {
      inacessiveis = r.status.unreachable() ? inacessiveis + 1 : 0;
      ultima = r.status;
    }
    Responde(std::move(r));
  }
}

std::vector<RespostaEnvio> FilaEnvio::Respostas() {
  std::lock_guard lk(m_);
  // Hands out only what is new since the last call: with 5 responses stored and 2 already handed
  // out, it returns the last 3 and sets entregues_ to 5.
  std::vector<RespostaEnvio> novas(respostas_.begin() + static_cast<std::ptrdiff_t>(entregues_), respostas_.end());
  entregues_ = respostas_.size();
  return novas;
}

}  // namespace qv::sync

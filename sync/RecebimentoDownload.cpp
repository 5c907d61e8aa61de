#include "sync/RecebimentoDownload.h"

#include "cloud/Storage.h"
#include "platform/os/Files.h"
#include "sync/RecebimentoPastas.h"

namespace fs = std::filesystem;

namespace qv::sync {

// ------------------------------------------------------------------------------- sellers and names

std::vector<VendedorApp> VendedoresApp(qv::db::Database& db, int codEmpresa, const std::string& codven) {
  std::string sql =
      "SELECT CODVEN, USER_UID, COALESCE(SEQARQUIVO, 0), COALESCE(SEQARQPRECLI, 0) FROM TMOBILE "
      "WHERE CODEMPRESA = :EMP AND COALESCE(USER_UID,'') <> '' AND COALESCE(EMAIL,'') <> '' "
      "AND COALESCE(ATIVO,'F') = 'T'";
  qv::db::Params params{{"EMP", codEmpresa}};
  if (!codven.empty()) {
    sql += " AND CODVEN = :CODVEN";
    params.push_back({"CODVEN", codven});
  }
  std::vector<VendedorApp> vendedores;
  for (const auto& r : db.query(sql + " ORDER BY CODVEN", params))
    vendedores.push_back(
        {r[0].asString(), r[1].asString(), static_cast<int>(r[2].asInt()), static_cast<int>(r[3].asInt())});
  return vendedores;
}

std::string ObjetoPedidos(const std::string& cnpj, const std::string& uid, int numero) {
  return cnpj + "/" + uid + "/pedidos/pedidos-" + std::to_string(numero) + ".json";
}

std::string ObjetoPreCadastro(const std::string& cnpj, const std::string& uid, int numero) {
  return cnpj + "/" + uid + "/pre-cadastro/precliente-" + std::to_string(numero) + ".json";
}

std::string ObjetoLocalizacao(const std::string& cnpj, const std::string& uid) {
  return cnpj + "/" + uid + "/client-latlng.json";
}

// ------------------------------------------------------------------------------- shared state

EstadoRecebimento::Leitura EstadoRecebimento::Le() const {
  std::lock_guard lk(m_);
  return estado_;
}

std::vector<MensagemDownload> EstadoRecebimento::tbMsg() const {
  std::lock_guard lk(m_);
  return tbMsg_;
}

void EstadoRecebimento::Ocupa() {
  std::lock_guard lk(m_);
  estado_.FOcupado = true;
}

void EstadoRecebimento::Libera() {
  {
    std::lock_guard lk(m_);
    estado_.FOcupado = false;
  }
  livre_.notify_all();
}

bool EstadoRecebimento::EsperaLivre(std::chrono::milliseconds limite) const {
  std::unique_lock lk(m_);
  return livre_.wait_for(lk, limite, [&] { return !estado_.FOcupado; });
}

void EstadoRecebimento::Para() {
  std::lock_guard lk(m_);
  estado_.FParar = true;
}

bool EstadoRecebimento::Parado() const {
  std::lock_guard lk(m_);
  return estado_.FParar;
}

void EstadoRecebimento::Inicia(int totalVendedores) {
  std::lock_guard lk(m_);
  estado_.FTotalVendedores = totalVendedores;
  estado_.FVendedoresProcessados = estado_.FPedidosBaixados = estado_.FPreCadastrosBaixados = 0;
}

void EstadoRecebimento::VendedorAtual(const std::string& codven) {
  std::lock_guard lk(m_);
  estado_.FVendedorAtual = codven;
}

void EstadoRecebimento::PedidoBaixado() {
  std::lock_guard lk(m_);
  ++estado_.FPedidosBaixados;
}

void EstadoRecebimento::PreCadastroBaixado() {
  std::lock_guard lk(m_);
  ++estado_.FPreCadastrosBaixados;
}

void EstadoRecebimento::VendedorConcluido() {
  std::lock_guard lk(m_);
  ++estado_.FVendedoresProcessados;
}

void EstadoRecebimento::Erro(std::string mensagem, int codigo) {
  std::lock_guard lk(m_);
  tbMsg_.push_back({static_cast<int>(tbMsg_.size()) + 1, std::move(mensagem), codigo});
}

void EstadoRecebimento::IniciaImportacao(int totalVendedores) {
  std::lock_guard lk(m_);
  estado_.FImportando = true;
  estado_.FImportacaoConcluida = false;
  estado_.FTotalVendedores = totalVendedores;
  estado_.FVendedoresProcessados = 0;
  estado_.FVendedorAtual.clear();
  estado_.FArquivoAtual.clear();
}

void EstadoRecebimento::ArquivoAtual(const std::string& codven, const std::string& arquivo) {
  std::lock_guard lk(m_);
  estado_.FVendedorAtual = codven;
  estado_.FArquivoAtual = arquivo;
}

void EstadoRecebimento::ArquivoImportado(int pedidos, int preCadastros, int recusados) {
  std::lock_guard lk(m_);
  estado_.FPedidosImportados += pedidos;
  estado_.FPreCadastrosImportados += preCadastros;
  estado_.FRegistrosRecusados += recusados;
}

void EstadoRecebimento::ErroNaImportacao() {
  std::lock_guard lk(m_);
  estado_.FHouveErro = true;
}

void EstadoRecebimento::FimImportacao() {
  std::lock_guard lk(m_);
  estado_.FImportando = false;
  estado_.FImportacaoConcluida = true;
  estado_.FArquivoAtual.clear();
}

// ------------------------------------------------------------------------------- the download pass

namespace {

constexpr int kNumerosPorVarredura = 100;

// What became of one object.
enum class Busca {
  Baixado,         // the local copy is complete and the object is gone from storage
  BaixadoRestou,   // the local copy is complete but the object could not be deleted
  FalhouPresente,  // the object is there, its download failed: it stays for the next run
  Ausente,         // no object (or its metadata could not be read)
  SemToken,        // an object without a download token: neither fetched nor a miss
};

// A numbered kind of the app's files and the rule that ends its scan.
struct Varredura {
  TipoArquivoApp tipo;
  std::string (*objeto)(const std::string& cnpj, const std::string& uid, int numero);
  const char* prefixoArquivo;
  int falhasParaParar;
  int codigoErro;
  void (EstadoRecebimento::*conta)();
};

const Varredura kPedidos{TipoArquivoApp::Pedidos,          ObjetoPedidos, "pedidos-", 4, kErroPedido,
                         &EstadoRecebimento::PedidoBaixado};
const Varredura kPreCadastros{
    TipoArquivoApp::PreCadastro,           ObjetoPreCadastro, "precliente-", 3, kErroPreCadastro,
    &EstadoRecebimento::PreCadastroBaixado};

class Baixador {
 public:
  Baixador(const ParametrosDownload& p, EstadoRecebimento& estado)
      : p_(p), estado_(estado), storage_(p.nuvem, p.credenciais) {}

  void BaixaVendedor(const VendedorApp& v) {
    estado_.VendedorAtual(v.codven);
    BaixaNumerados(v, kPedidos, v.seqArquivo);
    BaixaNumerados(v, kPreCadastros, v.seqArqPreCli);
    BaixaLocalizacao(v);
  }

 private:
  // From the recorded number on, at most 100 numbers, until the kind's run of misses.
  void BaixaNumerados(const VendedorApp& v, const Varredura& k, int inicio) {
    const fs::path pasta = CriaPasta(v, k.tipo);
    int falhas = 0;
    for (int n = inicio; n < inicio + kNumerosPorVarredura && falhas < k.falhasParaParar; ++n) {
      const Busca b = Baixa(k.objeto(p_.cnpj, v.userUid, n), pasta / (k.prefixoArquivo + std::to_string(n) + ".json"),
                            k.codigoErro);
      if (b == Busca::Baixado || b == Busca::BaixadoRestou) (estado_.*k.conta)();
      falhas = ProximasFalhas(b, falhas);
    }
  }

  // A found object starts the count again; its own failure is the first of a new run.
  static int ProximasFalhas(Busca b, int falhas) {
    switch (b) {
      case Busca::Baixado:
        return 0;
      case Busca::BaixadoRestou:
      case Busca::FalhouPresente:
        return 1;
      case Busca::Ausente:
        return falhas + 1;
      case Busca::SemToken:
        return falhas;
    }
    return falhas;
  }

  // The app keeps one location file per seller; a newer one replaces the local copy only once
  // it has arrived whole.
  void BaixaLocalizacao(const VendedorApp& v) {
    const fs::path pasta = CriaPasta(v, TipoArquivoApp::Localizacao);
    Baixa(ObjetoLocalizacao(p_.cnpj, v.userUid), pasta / "client-latlng.json", kErroPreCadastro);
  }

  fs::path CriaPasta(const VendedorApp& v, TipoArquivoApp tipo) {
    fs::path pasta = PastaProcessamento(p_.pastaDados, v.codven, tipo);
    std::error_code ec;  // a folder that cannot be made fails each download, which says so
    qv::os::CreatePrivateFolders(pasta, ec);
    return pasta;
  }

  Busca Baixa(const std::string& objeto, const fs::path& destino, int codigoErro) {
    const auto meta = storage_.metadata(objeto);
    if (!meta) return Falha(objeto, meta.status(), codigoErro, Busca::Ausente);
    if (meta->downloadToken().empty()) return Busca::SemToken;
    if (const auto baixado = storage_.download(*meta, destino); !baixado)
      return Falha(objeto, baixado.status(), codigoErro, Busca::FalhouPresente);
    if (const auto removido = storage_.remove(objeto); !removido)
      return Falha(objeto, removido, codigoErro, Busca::BaixadoRestou);
    return Busca::Baixado;
  }

  Busca Falha(const std::string& objeto, const qv::cloud::Status& s, int codigoErro, Busca b) {
    estado_.Erro(objeto + ": " + s.message, codigoErro);
    return b;
  }

  const ParametrosDownload& p_;
  EstadoRecebimento& estado_;
  qv::cloud::StorageClient storage_;
};

}  // namespace

void BaixaArquivosApp(const ParametrosDownload& p, EstadoRecebimento& estado) {
  try {
    // Without the company's CNPJ every name would point outside the company's folder.
    if (p.cnpj.empty()) return estado.Erro("CNPJ da empresa não informado.", kErroPedido);
    const auto vendedores = VendedoresApp(*p.db, p.codEmpresa, p.vendedorFiltro);
    estado.Inicia(static_cast<int>(vendedores.size()));
    Baixador baixador(p, estado);
    for (const auto& v : vendedores) {
      baixador.BaixaVendedor(v);
      estado.VendedorConcluido();
      if (estado.Parado()) break;
    }
  } catch (const std::exception& e) {
    estado.Erro(e.what(), kErroPedido);
  }
}

}  // namespace qv::sync

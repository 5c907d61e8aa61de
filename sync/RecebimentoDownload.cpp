#include "sync/RecebimentoDownload.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "cloud/Encoding.h"
#include "cloud/Storage.h"
#include "platform/db/Error.h"
#include "platform/os/Files.h"
#include "sync/ImportaComum.h"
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

namespace {

// The app's numbered files in a seller's cloud folder: "<subpasta><prefixo><number>.json".
struct NomeNumerado {
  std::string_view subpasta;
  std::string_view prefixo;
};
constexpr NomeNumerado kNomePedidos{"pedidos/", "pedidos-"};
constexpr NomeNumerado kNomePreCadastros{"pre-cadastro/", "precliente-"};
constexpr std::string_view kNomeLocalizacao = "client-latlng.json";
constexpr std::string_view kExtensao = ".json";

std::string PastaDoVendedor(const std::string& cnpj, const std::string& uid) { return cnpj + "/" + uid + "/"; }

std::string ObjetoNumerado(const std::string& cnpj, const std::string& uid, const NomeNumerado& tipo, int numero) {
  return PastaDoVendedor(cnpj, uid) + std::string(tipo.subpasta) + std::string(tipo.prefixo) + std::to_string(numero) +
         std::string(kExtensao);
}

}  // namespace

std::string ObjetoPedidos(const std::string& cnpj, const std::string& uid, int numero) {
  return ObjetoNumerado(cnpj, uid, kNomePedidos, numero);
}

std::string ObjetoPreCadastro(const std::string& cnpj, const std::string& uid, int numero) {
  return ObjetoNumerado(cnpj, uid, kNomePreCadastros, numero);
}

std::string ObjetoLocalizacao(const std::string& cnpj, const std::string& uid) {
  return PastaDoVendedor(cnpj, uid) + std::string(kNomeLocalizacao);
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
  estado_.FHouveErro = true;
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

void EstadoRecebimento::AguardandoRegistro(bool esperando) {
  std::lock_guard lk(m_);
  estado_.FAguardandoRegistro = esperando;
}

void EstadoRecebimento::FimImportacao() {
  std::lock_guard lk(m_);
  estado_.FImportando = false;
  estado_.FImportacaoConcluida = true;
  estado_.FArquivoAtual.clear();
}

// ------------------------------------------------------------------------------- the seller's folder

namespace {

// The number of the file `nome` in `subpasta` when it is one of kind `tipo`, or none: read as the
// import reads it, so that it compares with the counter the import keeps.
std::optional<long long> NumeroNoNome(std::string_view subpasta, std::string_view nome, const NomeNumerado& tipo) {
  const bool doTipo = subpasta == tipo.subpasta && nome.starts_with(tipo.prefixo) && nome.ends_with(kExtensao) &&
                      nome.find('-', tipo.prefixo.size()) == std::string_view::npos;  // digits right after the prefix
  return doTipo ? NumeroDoArquivo(fs::path(nome)) : std::nullopt;
}

void OrdenaPorNumero(std::vector<ArquivoNaNuvem>& arquivos) {
  std::sort(arquivos.begin(), arquivos.end(), [](const ArquivoNaNuvem& a, const ArquivoNaNuvem& b) {
    return std::tie(a.numero, a.nome) < std::tie(b.numero, b.nome);
  });
}

}  // namespace

PastaNaNuvem ArquivosDaPasta(const std::vector<std::string>& objetos, const std::string& pasta) {
  PastaNaNuvem achados;
  for (const auto& objeto : objetos) {
    if (!objeto.starts_with(pasta)) continue;
    const std::string_view resto = std::string_view(objeto).substr(pasta.size());
    const auto barra = resto.rfind('/');
    const std::string_view subpasta = barra == std::string_view::npos ? std::string_view() : resto.substr(0, barra + 1);
    const std::string nome(barra == std::string_view::npos ? resto : resto.substr(barra + 1));
    if (subpasta.empty() && nome == kNomeLocalizacao) achados.localizacao = ArquivoNaNuvem{0, objeto, nome};
    if (const auto pedido = NumeroNoNome(subpasta, nome, kNomePedidos)) achados.pedidos.push_back({*pedido, objeto, nome});
    if (const auto preCadastro = NumeroNoNome(subpasta, nome, kNomePreCadastros))
      achados.preCadastros.push_back({*preCadastro, objeto, nome});
  }
  OrdenaPorNumero(achados.pedidos);
  OrdenaPorNumero(achados.preCadastros);
  return achados;
}

// ------------------------------------------------------------------------------- the download pass

namespace {

// Calls in a row that never reached the store, after which the pass stops.
constexpr int kFalhasInacessivel = 3;

// What became of one object.
enum class Busca {
  Baixado,         // the local copy is complete (and the object gone from storage, or said not to be)
  Recusado,        // above the size limit: never fetched, it stays in the cloud
  Sumiu,           // gone between the listing and its fetch: nothing to do
  Falhou,          // it stays in the cloud for the next run
};

// A numbered kind of the app's files: its folder, the seller's counter and the run's tally.
struct TipoNumerado {
  TipoArquivoApp tipo;
  std::vector<ArquivoNaNuvem> PastaNaNuvem::*arquivos;
  int VendedorApp::*contador;
  std::string_view colunaContador;
  int codigoErro;
  void (EstadoRecebimento::*conta)();
};

const TipoNumerado kPedidos{TipoArquivoApp::Pedidos,         &PastaNaNuvem::pedidos,
                            &VendedorApp::seqArquivo,        kSequenciasPedido.colunaArquivo,
                            kErroPedido,                     &EstadoRecebimento::PedidoBaixado};
const TipoNumerado kPreCadastros{TipoArquivoApp::PreCadastro,  &PastaNaNuvem::preCadastros,
                                 &VendedorApp::seqArqPreCli,   kSequenciasPreCadastro.colunaArquivo,
                                 kErroPreCadastro,             &EstadoRecebimento::PreCadastroBaixado};

// Above the counter, the number of the last file imported. A counter of 0 is also a seller whose
// app has sent nothing yet, so a file 0 is still new to it.
bool AcimaDoContador(long long numero, int contador) { return numero > contador || (contador == 0 && numero == 0); }

std::string Quantos(size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// A failure of the pass: its tbMsg row and its line in the notification list.
void ErroDaBusca(const ParametrosDownload& p, EstadoRecebimento& estado, const std::string& linha, int codigo) {
  estado.Erro(linha, codigo);
  if (p.notifica) p.notifica(linha);
}

class Baixador {
 public:
  Baixador(const ParametrosDownload& p, EstadoRecebimento& estado)
      : p_(p), estado_(estado), storage_(p.nuvem, p.credenciais) {}

  // The pass stopped: the store did not answer a few calls in a row.
  bool Desistiu() const { return desistiu_; }

  void BaixaVendedor(const VendedorApp& v) {
    estado_.VendedorAtual(v.codven);
    const std::string pasta = PastaDoVendedor(p_.cnpj, v.userUid);
    const auto listagem = storage_.listAll(pasta, "");
    if (!listagem && listagem.status().code == "NOT_SIGNED_IN") {
      // No seller's folder can be read: one line says so, not one per seller, with the sign-in's
      // own reason when it failed.
      const std::string motivo =
          p_.falhaDaEntrada.empty() ? qv::cloud::UserMessage(listagem.status()) : p_.falhaDaEntrada;
      motivoDesistencia_ = "sem acesso à nuvem (" + motivo + ")";
      desistiu_ = true;
      return;
    }
    if (!listagem) {
      const std::string motivo = qv::cloud::UserMessage(listagem.status());
      Erro("[ERRO] Vendedor " + v.codven + ": a pasta da nuvem não pôde ser lida (" + motivo +
               "). Os arquivos do vendedor ficam na nuvem para a próxima importação.",
           kErroPedido);
      return AnotaFalha(listagem.status(), motivo);
    }
    AnotaResposta();
    const PastaNaNuvem achados = ArquivosDaPasta(listagem->items, pasta);
    BaixaNumerados(v, achados, kPedidos);
    BaixaNumerados(v, achados, kPreCadastros);
    if (achados.localizacao && !desistiu_) BaixaLocalizacao(v, *achados.localizacao);
  }

  // The line that ends a pass given up, naming what was not fetched.
  void Desiste(const std::string& codven, size_t vendedoresRestantes) {
    std::string linha = "[ERRO] A busca dos arquivos parou no vendedor " + codven + ": " + motivoDesistencia_ + ".";
    if (vendedoresRestantes > 0)
      linha += " " + Quantos(vendedoresRestantes, "vendedor não foi consultado.", "vendedores não foram consultados.");
    Erro(linha + " Os arquivos ainda não buscados ficam na nuvem para a próxima importação.", kErroPedido);
  }

 private:
  // Every file above the counter, in number order. One that fails stops its kind: the later ones
  // stay in the cloud with it, so the counter never passes a file still waiting there.
  void BaixaNumerados(const VendedorApp& v, const PastaNaNuvem& achados, const TipoNumerado& k) {
    const int contador = v.*k.contador;
    const auto& arquivos = achados.*k.arquivos;
    for (const auto& a : arquivos)
      if (!AcimaDoContador(a.numero, contador) && !desistiu_) AbaixoDoContador(v, a, k.tipo, contador);
    const fs::path pasta = CriaPasta(v, k.tipo);
    for (size_t i = 0; i < arquivos.size() && !desistiu_; ++i) {
      const ArquivoNaNuvem& a = arquivos[i];
      if (!AcimaDoContador(a.numero, contador)) continue;
      switch (Baixa(v, a, pasta / a.nome, k.codigoErro, arquivos.size() - i - 1)) {
        case Busca::Baixado: (estado_.*k.conta)(); break;
        case Busca::Recusado: AvancaContador(v, k, a.numero); break;
        case Busca::Sumiu: break;
        case Busca::Falhou: return;
      }
    }
  }

  // A file at or below the counter is not fetched. One the run imported before (a filed copy of
  // the same size and MD5 in "Finalizados"), whose removal failed when it was fetched, is removed
  // now, which is said once. Any other is left where it is with a line: nothing shows that it was
  // imported (a file refused for its size, one the app sent again with another content). The
  // cloud is asked only about a file with a filed copy.
  void AbaixoDoContador(const VendedorApp& v, const ArquivoNaNuvem& a, TipoArquivoApp tipo, int contador) {
    const std::string inicio = "[AVISO] Vendedor " + v.codven + ": o arquivo " + a.nome;
    if (const auto copias = CopiasFinalizadas(p_.pastaDados, v.codven, tipo, a.nome); !copias.empty()) {
      const auto meta = storage_.metadata(a.objeto);
      if (!meta && meta.status().httpStatus == 404) return;  // gone meanwhile
      if (meta) AnotaResposta();
      else AnotaFalha(meta.status(), qv::cloud::UserMessage(meta.status()));
      if (meta && UmaDasCopias(copias, *meta)) {
        const auto removido = storage_.remove(a.objeto);
        if (removido) return Aviso(inicio + ", já importado, continuava na nuvem e foi apagado dela.");
        return Aviso(inicio + ", já importado, continua na nuvem: não pôde ser apagado (" +
                     qv::cloud::UserMessage(removido) + "); nova tentativa na próxima importação.");
      }
    }
    Aviso(inicio + " continua na nuvem, mas o contador de arquivos já está em " + std::to_string(contador) +
          "; não é baixado.");
  }

  // The object is one of the filed copies: it has their size and MD5.
  static bool UmaDasCopias(const std::vector<fs::path>& copias, const qv::cloud::ObjectMetadata& meta) {
    if (meta.md5Hash.empty()) return false;
    for (const fs::path& copia : copias) {
      std::error_code ec;
      if (fs::file_size(copia, ec) != meta.size || ec) continue;
      if (qv::cloud::md5Base64OfFile(copia) == meta.md5Hash) return true;
    }
    return false;
  }

  // The app keeps one location file per seller; a newer one replaces the local copy only once
  // it has arrived whole.
  void BaixaLocalizacao(const VendedorApp& v, const ArquivoNaNuvem& a) {
    Baixa(v, a, CriaPasta(v, TipoArquivoApp::Localizacao) / a.nome, kErroPreCadastro, 0);
  }

  fs::path CriaPasta(const VendedorApp& v, TipoArquivoApp tipo) {
    fs::path pasta = PastaProcessamento(p_.pastaDados, v.codven, tipo);
    std::error_code ec;  // a folder that cannot be made fails each download, which says so
    qv::os::CreatePrivateFolders(pasta, ec);
    return pasta;
  }

  // The object's metadata first: its size decides before a byte of it is fetched.
  Busca Baixa(const VendedorApp& v, const ArquivoNaNuvem& a, const fs::path& destino, int codigoErro,
              size_t seguintes) {
    const auto meta = storage_.metadata(a.objeto);
    if (!meta && meta.status().httpStatus == 404) return Busca::Sumiu;
    if (!meta) return Falha(v, a, meta.status(), codigoErro, seguintes);
    AnotaResposta();
    if (meta->size > p_.limiteArquivo) {
      Erro(LinhaAcimaDoLimite(v.codven, a.nome, meta->size, p_.limiteArquivo) + " e fica na nuvem.", codigoErro);
      return Busca::Recusado;
    }
    if (const auto baixado = storage_.download(*meta, destino); !baixado)
      return Falha(v, a, baixado.status(), codigoErro, seguintes);
    if (const auto removido = storage_.remove(a.objeto); !removido)
      Aviso("[AVISO] Vendedor " + v.codven + ": o arquivo " + a.nome + " foi baixado, mas não pôde ser apagado da " +
            "nuvem (" + qv::cloud::UserMessage(removido) + ").");
    return Busca::Baixado;
  }

  Busca Falha(const VendedorApp& v, const ArquivoNaNuvem& a, const qv::cloud::Status& s, int codigoErro,
              size_t seguintes) {
    const std::string fica = seguintes == 0 ? "Ele fica na nuvem para a próxima importação."
                                            : "Ele e " + Quantos(seguintes, "arquivo seguinte ficam", "arquivos seguintes ficam") +
                                                  " na nuvem para a próxima importação.";
    const std::string motivo = qv::cloud::UserMessage(s);
    Erro("[ERRO] Vendedor " + v.codven + ": o arquivo " + a.nome + " não pôde ser baixado (" + motivo + "). " + fica,
         codigoErro);
    AnotaFalha(s, motivo);
    return Busca::Falhou;
  }

  // A refused file is passed over for good: the counter moves to it, never backwards, and it
  // stays in the cloud.
  void AvancaContador(const VendedorApp& v, const TipoNumerado& k, long long numero) {
    const std::string coluna(k.colunaContador);
    try {
      p_.db->execute("UPDATE TMOBILE SET " + coluna + " = MAXVALUE(COALESCE(" + coluna +
                         ", 0), CAST(:NUMERO AS INTEGER)) WHERE CODEMPRESA = :EMP AND CODVEN = :VEN",
                     {{"NUMERO", numero}, {"EMP", p_.codEmpresa}, {"VEN", v.codven}});
    } catch (const qv::db::Error& e) {
      Erro("[ERRO] Vendedor " + v.codven + ": o contador de arquivos não foi atualizado (" + qv::db::UserMessage(e) +
               "); o arquivo recusado será visto de novo na próxima importação.",
           k.codigoErro);
    }
  }

  // Counts the calls in a row that never reached the store.
  // The store answered: the count of calls in a row that never reached it starts again.
  void AnotaResposta() { falhasSeguidas_ = 0; }

  // `motivo` is the failure's text already shown to the user (and logged once).
  void AnotaFalha(const qv::cloud::Status& s, const std::string& motivo) {
    if (!s.unreachable()) return AnotaResposta();
    desistiu_ = ++falhasSeguidas_ >= kFalhasInacessivel;
    if (desistiu_)
      motivoDesistencia_ =
          "a nuvem não respondeu a " + std::to_string(kFalhasInacessivel) + " tentativas seguidas (" + motivo + ")";
  }

  void Erro(const std::string& linha, int codigo) { ErroDaBusca(p_, estado_, linha, codigo); }

  void Aviso(const std::string& linha) {
    if (p_.notifica) p_.notifica(linha);
  }

  const ParametrosDownload& p_;
  EstadoRecebimento& estado_;
  qv::cloud::StorageClient storage_;
  int falhasSeguidas_ = 0;
  bool desistiu_ = false;
  std::string motivoDesistencia_;
};

}  // namespace

void BaixaArquivosApp(const ParametrosDownload& p, EstadoRecebimento& estado) {
  const auto falha = [&](const std::string& linha) { ErroDaBusca(p, estado, linha, kErroPedido); };
  try {
    // Without the company's CNPJ every name would point outside the company's folder.
    if (p.cnpj.empty()) return falha("[ERRO] CNPJ da empresa não informado, nenhum arquivo foi baixado.");
    const auto vendedores = VendedoresApp(*p.db, p.codEmpresa, p.vendedorFiltro);
    estado.Inicia(static_cast<int>(vendedores.size()));
    Baixador baixador(p, estado);
    for (size_t i = 0; i < vendedores.size(); ++i) {
      baixador.BaixaVendedor(vendedores[i]);
      estado.VendedorConcluido();
      if (baixador.Desistiu()) return baixador.Desiste(vendedores[i].codven, vendedores.size() - i - 1);
      if (estado.Parado()) break;
    }
  } catch (const qv::db::Error& e) {
    falha("[ERRO] Os vendedores não puderam ser lidos (" + qv::db::UserMessage(e) + "); nenhum arquivo foi baixado.");
  } catch (const std::exception& e) {
    falha("[ERRO] A busca dos arquivos parou: " + std::string(e.what()));
  }
}

}  // namespace qv::sync

/*
 * Builds PDFs of orders and follow-ups and shows them in the session's report form. TConsulta
 * holds a statement, its named parameters and the rows read by Open. The templates set up in
 * OnCreate read those rows, so callers open the data sets before pExportaRelatorioPDF runs
 * Prepara. pExportaRelatorioPDF names the file, writes it into the session folder, deletes older
 * prints of the same kind and points the URL frame at it. The print entry points then show the
 * form modally.
 */
#include "monitoring/VisualizaReport.h"

#include <random>
#include <stdexcept>

#include "platform/ui/Session.h"
#include "server/ServerModule.h"

namespace qv::monitoring {

using qv::server::UniServerModule;

// Company data and logo come from left joins, with the branch defaulting to 1 when the movement
// has none. A missing customer falls back through the consumer, trade and legal names.
const char* const kSqlRelVenda =
    "SELECT M.NUMEROMOV, M.IDMOV, M.CODCFO, F.TELEFONE, M.CODVEN1, M.DATAEMISSAO, "
    "IIF(COALESCE(M.NOMECONSUMIDOR, '') <> '', M.NOMECONSUMIDOR, "
    "IIF(COALESCE(F.NOMEFANTASIA, '') <> '', F.NOMEFANTASIA, F.NOME)) AS NOMECLIENTE, "
    "IIF(COALESCE(M.ENDERECOENTREGA, '') <> '', M.ENDERECOENTREGA, "
    "IIF(COALESCE(F.RUA, '') <> '', F.RUA || ',' || COALESCE(F.BAIRRO, ''), 'ENDEREÇO NÃO PREENCHIDO')) "
    "AS ENDERECOENTREGA, "
    "M.VALORBRUTO, M.VALORFRETE, M.VALORDESC, M.VALORDESP, M.VALORLIQUIDO, "
    "COALESCE(M.CONTAFLEX, 0) AS CONTAFLEX, COALESCE(M.VALORTOTALFLEX, 0) AS VALORTOTALFLEX, "
    "VE.NOME AS NOMEVENDEDOR, G.CGC AS CNPJEMP, G.INSCRICAOESTADUAL AS INSCESTADUALEMP, "
    "G.BAIRRO AS BAIRROEMP, G.TELEFONE AS TELEMP, G.EMAIL AS EMAILEMP, G.RUA AS RUAEMP, "
    "G.CIDADE AS CIDADEEMP, G.ESTADO AS ESTADOEMP, G.CEP AS CEPEMP, G.NOMEFANTASIA AS NOMEFANTASIAEMP, "
    "G.NOME AS RAZAOSOCIALEMP, FL.LOGOTIPO "
    "FROM TMOV M "
    "LEFT OUTER JOIN FCFO F ON F.CODEMPRESA = M.CODEMPRESA AND F.CODCFO = M.CODCFO "
    "LEFT OUTER JOIN GEMPRESA G ON G.CODEMPRESA = M.CODEMPRESA "
    "LEFT OUTER JOIN GFILIAL FL ON FL.CODEMPRESA = M.CODEMPRESA AND FL.CODFILIAL = COALESCE(M.CODFILIAL, 1) "
    "LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = M.CODEMPRESA AND VE.CODVEN = M.CODVEN1 "
    "WHERE M.CODEMPRESA = :CODEMPRESA AND M.IDMOV = :IDMOV";

// In NSEQ order: the print numbers its rows by it.
const char* const kSqlRelVendaItens =
    "SELECT MI.NSEQ, MI.CODPRD, P.NOMEFANTASIA, MI.PRECOUNITARIOSELEC, MI.CODUND, MI.VALORUNITARIO, "
    "MI.PRECOUNITARIO, MI.VALORDESC, MI.QUANTIDADE, MI.VALORTOTALITEM, "
    "COALESCE(MI.VALORCONSUMOFLEX, 0) AS VALORCONSUMOFLEX "
    "FROM TMOVITENS MI "
    "LEFT OUTER JOIN TPRODUTO P ON P.CODEMPRESA = MI.CODEMPRESA AND P.CODPRD = MI.CODPRD "
    "WHERE MI.CODEMPRESA = :CODEMPRESA AND MI.IDMOV = :IDMOV ORDER BY MI.NSEQ";

// The day's sales of the seller that have a location (either hemisphere); TIPO is text.
const char* const kSqlRelFollowUp =
    "SELECT M.LATITUDE, M.LONGITUDE, M.IDMOV, M.CODVEN1, VE.NOME, M.CODTMV, M.VALORLIQUIDO, M.NUMEROMOV, "
    "M.VALORBRUTO, M.VALORFRETE, M.VALORDESC, M.VALORDESP, M.CODCFO, M.DATAEMISSAO, "
    "G.NOMEFANTASIA AS FANTASIAEMP, FL.LOGOTIPO, G.CGC AS CNPJEMP, G.INSCRICAOESTADUAL AS INSCESTADUALEMP, "
    "G.BAIRRO AS BAIRROEMP, G.TELEFONE AS TELEMP, G.EMAIL AS EMAILEMP, G.RUA AS RUAEMP, G.CIDADE AS CIDADEEMP, "
    "G.ESTADO AS ESTADOEMP, G.CEP AS CEPEMP, F.NOMEFANTASIA AS NOMECLIENTE, F.TELEFONE, F.TELEFONE2 "
    "FROM TMOV M "
    "LEFT OUTER JOIN GEMPRESA G ON G.CODEMPRESA = M.CODEMPRESA "
    "LEFT OUTER JOIN GFILIAL FL ON FL.CODEMPRESA = M.CODEMPRESA AND FL.CODFILIAL = COALESCE(M.CODFILIAL, 1) "
    "LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = M.CODEMPRESA AND VE.CODVEN = M.CODVEN1 "
    "LEFT OUTER JOIN FCFO F ON F.CODEMPRESA = M.CODEMPRESA AND F.CODCFO = M.CODCFO "
    "WHERE M.DATAEMISSAO = :DIA AND M.CODEMPRESA = :EMP AND M.CODVEN1 = :CODVEN AND M.TIPO = '1' "
    "AND COALESCE(M.LATITUDE, 0) <> 0 "
    "ORDER BY M.IDMOV";

namespace {

// A new name for a print of the template: its name, "-" and 16 random hexadecimal digits.
std::string NomeNovoArquivo(const std::string& modelo) {
  // One generator per thread, seeded once from random_device, so concurrent threads never share
  // generator state.
  static thread_local std::mt19937_64 gerador{std::random_device{}()};
  static const char* digitos = "0123456789abcdef";
  std::string nome = modelo + "-";
  // Each step takes the low four bits of a 64-bit draw. Template "RelVenda" gives "RelVenda-" plus
  // 16 digits plus ".pdf", 29 characters.
  for (int i = 0; i < 16; ++i) nome += digitos[gerador() % 16];
  return nome + ".pdf";
}

// The kind of a print is its name up to the last "-" ("RelVenda-", "Movimento -"): the
// session keeps only the newest print of each kind.
void ApagaAnterioresDoTipo(const std::filesystem::path& pasta, const std::string& nome) {
  // With no '-' in the name, rfind gives npos, npos + 1 wraps to 0 and the kind is empty, so every
  // other .pdf in the folder matches.
  const std::string tipo = nome.substr(0, nome.rfind('-') + 1);
  // Errors go to ec and are ignored. An unreadable folder yields no entries, and a file that
  // cannot be removed is left in place.
  std::error_code ec;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta, ec)) {
    const std::string outro = entrada.path().filename().string();
    // The file just written is excluded by its exact name, so "Movimento - 42.pdf" survives while
    // "Movimento - 41.pdf" is removed.
    if (outro != nome && outro.starts_with(tipo) && outro.ends_with(".pdf"))
      std::filesystem::remove(entrada.path(), ec);
  }
}

const qv::db::Row& UnicaLinha(const TConsulta& consulta, const char* oQue) {
  // A data set that was never opened also counts as empty, so its template throws this message
  // instead of printing.
  if (consulta.IsEmpty()) throw std::runtime_error(std::string(oQue) + " não encontrado.");
  return consulta.Linhas().front();
}

}  // namespace

// ------------------------------------------------------------------------------- TConsulta

void TConsulta::Open() { linhas_ = UniServerModule().Conexao().query(SQL, Params); }

const qv::db::Rows& TConsulta::Linhas() const {
  static const qv::db::Rows vazio;
  // Before Open or after Close the rows are a shared static empty set, so the returned reference
  // is always valid.
  return linhas_ ? *linhas_ : vazio;
}

// Replaces the value of a parameter of that name, or appends a new one. DefineVenda can therefore
// run again without duplicating names.
void TConsulta::SetParam(const std::string& nome, qv::db::Value valor) {
  for (auto& p : Params)
    if (p.name == nome) {
      p.value = std::move(valor);
      return;
    }
  Params.push_back({nome, std::move(valor)});
}

// Streams rows straight from the connection on every call and leaves linhas_ untouched, so Active
// and IsEmpty say nothing about it.
void TConsulta::Percorre(const std::function<void(const qv::db::Row&)>& linha) const {
  UniServerModule().Conexao().forEach(SQL, Params, linha);
}

// ------------------------------------------------------------------------------- form

TfrmVisualizaReport::TfrmVisualizaReport(qv::ui::Session& s) : Form(s, ClassName) {}

void TfrmVisualizaReport::OnCreate() {
  SetCaption("Quorvo - Visualizando Impresso/Relatório");
  btnFechar.SetCaption("Fechar");
  btnFechar.SetIcon("fa fa-times");
  btnFechar.On(qv::ui::ev::Click, [this](const qv::ui::Event&) { Close(); });
  qryRelVenda.SQL = kSqlRelVenda;
  qryRelVendaItens.SQL = kSqlRelVendaItens;
  // Reads the header from qryRelVenda, which must already be open. The items are streamed during
  // the print, so qryRelVendaItens needs only its parameters.
  RelVenda = {"RelVenda", [this](const std::filesystem::path& pdf) {
                ImprimeRelVenda(pdf, UnicaLinha(qryRelVenda, "Movimento"),
                                [this](const auto& linha) { qryRelVendaItens.Percorre(linha); });
              }};
  RelFollowUp = {"RelFollowUp", [this](const std::filesystem::path& pdf) {
                   // Called only to throw on an empty day; the template then receives every row.
                   UnicaLinha(qryRelFollowUp, "Movimento");
                   ImprimeRelFollowUp(pdf, qryRelFollowUp.Linhas());
                 }};
  // qryRelPreCad's statement and parameters are not set here; whoever prints it must set and open
  // them first.
  RelPreCad = {"RelPreCad", [this](const std::filesystem::path& pdf) {
                 ImprimeRelPreCad(pdf, UnicaLinha(qryRelPreCad, "Cadastro"));
               }};
}

void TfrmVisualizaReport::DefineVenda(int64_t idmov) {
  // Closing first drops the rows of an earlier movement, so they cannot be printed for this one.
  for (auto* q : {&qryRelVenda, &qryRelVendaItens}) {
    q->Close();
    q->SetParam("CODEMPRESA", UniServerModule().CodEmpresa());
    q->SetParam("IDMOV", idmov);
  }
}

TfrmVisualizaReport& frmVisualizaReport(qv::ui::Session& s) { return s.Get<TfrmVisualizaReport>(); }

void pExportaRelatorioPDF(TfrmVisualizaReport& form, TfrxReport& relatorio, TfrxPDFExport& filtro,
                          std::optional<std::string> nomeArquivo) {
  // value_or evaluates its argument, so a random name is drawn even when nomeArquivo is given;
  // only the given name is then used.
  const std::string nome = nomeArquivo.value_or(NomeNovoArquivo(relatorio.Nome));
  const std::string url = qv::ui::Session::FileUrl(nome);  // refuses a name the file route would not serve
  const auto pasta = form.GetSession().TempDir();
  const auto arquivo = pasta / nome;
  // Prepara runs before old prints are deleted and before the frame is repointed, so a template
  // that throws leaves the previous print and frame as they were.
  relatorio.Prepara(arquivo);
  ApagaAnterioresDoTipo(pasta, nome);
  filtro.FileName = arquivo;
  filtro.Url = url;
  form.UniURLFrame1.SetUrl(url);
}

namespace {

void ImprimeVendaComo(qv::ui::Session& s, int64_t idmov, std::optional<std::string> nome) {
  auto& f = frmVisualizaReport(s);
  f.DefineVenda(idmov);
  // Only the header is opened, because the template streams the items.
  f.qryRelVenda.Open();
  pExportaRelatorioPDF(f, f.RelVenda, f.frxPDFExport1, std::move(nome));
  // Any exception from Open or the export propagates before this line, so nothing is shown.
  f.ShowModal();
}

}  // namespace

void pImprimeVenda(qv::ui::Session& s, int64_t idmov) { ImprimeVendaComo(s, idmov, std::nullopt); }

std::string pImprimeMovimento(qv::ui::Session& s, int64_t idmov) {
  // Fixed name per movement, so printing 42 twice rewrites "Movimento - 42.pdf". The return value
  // is the URL the export just stored in the filter.
  ImprimeVendaComo(s, idmov, "Movimento - " + std::to_string(idmov) + ".pdf");
  return frmVisualizaReport(s).frxPDFExport1.Url;
}

bool ImprimeFollowUp(qv::ui::Session& s, const qv::db::Date& dia, const std::string& codven) {
  auto& f = frmVisualizaReport(s);
  f.qryRelFollowUp.Close();
  // Statement and parameters are replaced whole on each call, dropping those of any previous day
  // or seller.
  f.qryRelFollowUp.SQL = kSqlRelFollowUp;
  f.qryRelFollowUp.Params = {{"DIA", dia}, {"EMP", UniServerModule().CodEmpresa()}, {"CODVEN", codven}};
  f.qryRelFollowUp.Open();
  // With no located sale the form is closed and false returned, with no PDF written and no earlier
  // print removed.
  if (f.qryRelFollowUp.IsEmpty()) {
    f.Close();
    return false;
  }
  pExportaRelatorioPDF(f, f.RelFollowUp, f.frxPDFExport1);
  f.ShowModal();
  return true;
}

}  // namespace qv::monitoring

/*
 * Builds the seven pick-list descriptions of the sellers form and runs the shared flow over them.
 * Each factory fills a MembroEscolha with its offering statement, grid columns, filters, messages,
 * a writer lambda and a row-text lambda, and Membro builds them all once into a static map.
 * CarregaEscolha binds the company and the seller into the member's statement and wraps the result
 * in LinhasCarregadas, whose Pesquisa and PesquisaExata narrow the visible rows in memory.
 * AdicionaMarcados then looks up each ticked key among the loaded rows, writes it through the
 * member's writer, and collects the row texts and the error lines.
 */
#include "sellers/ListasEscolha.h"

#include <map>
#include <stdexcept>

#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"
#include "platform/text/Utf8.h"
#include "sellers/RegistrosVinculo.h"
#include "server/ServerModule.h"

namespace qv::sellers {

namespace {

// Converts a column value to a Decimal. Scaled values keep their integer and scale, plain integers
// get scale 0, and every other kind goes through asDouble.
text::Decimal DecimalDe(const db::Value& v) {
  if (v.kind() == db::Value::Kind::Scaled) return text::Decimal::FromScaled(v.rawInt(), -v.scale());
  if (v.kind() == db::Value::Kind::Int) return text::Decimal::FromScaled(v.rawInt(), 0);
  return text::Decimal::FromDouble(v.asDouble());
}

std::string Texto(const db::Row& linha, const char* campo) { return linha[campo].asString(); }

// "|" + code + "|" + separator + description: the shape of every list row of the sellers form.
std::string LinhaLista(const db::Row& linha, const char* codigo, const char* separador, const char* descricao) {
  // With code "7", separator " - " and description "Norte" the result is "|7| - Norte". The
  // product lists pass a single space and get "|7| Norte".
  return "|" + Texto(linha, codigo) + "|" + separador + Texto(linha, descricao);
}

// The product links share one table and tell their kind by TABELARELACIONADA.
std::function<void(db::Database&, const ChaveVendedor&, const db::Row&)> GravaProduto(std::string codigo,
                                                                                      std::string tabela) {
  // The code field and the kind are captured by value, so the writer does not depend on the
  // factory's arguments. Each call inserts one TMOBILERELPRODUTO row, with the row's code as
  // CODIGOREL and the kind as TABELARELACIONADA.
  return [codigo, tabela](db::Database& db, const ChaveVendedor& v, const db::Row& linha) {
    db.execute(
        "INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) "
        "VALUES (:CODEMPRESA, :CODIGOREL, :CODVEN, :TABELARELACIONADA)",
        {{"CODEMPRESA", v.codempresa},
         {"CODIGOREL", linha[codigo].asString()},
         {"CODVEN", v.codven},
         {"TABELARELACIONADA", tabela}});
  };
}

// Offers the company's rows whose code is not yet linked to the seller under this kind. Only
// :CODEMPRESA and :CODVEN are bound; the kind is spliced in as a quoted literal. For TGRUPO with
// alias G the statement reads "SELECT G.* FROM TGRUPO G WHERE G.CODEMPRESA = :CODEMPRESA AND
// G.CODGRUPO NOT IN (... TM.TABELARELACIONADA = 'GRUPO')".
std::string SqlProduto(const char* tabela, const char* alias, const char* codigo, const char* relacao) {
  const std::string a = alias;
  return "SELECT " + a + ".* FROM " + tabela + " " + a + " WHERE " + a + ".CODEMPRESA = :CODEMPRESA AND " + a + "." +
         codigo + " NOT IN (SELECT TM.CODIGOREL FROM TMOBILERELPRODUTO TM WHERE TM.CODEMPRESA = " + a +
         ".CODEMPRESA AND TM.CODVEN = :CODVEN AND TM.TABELARELACIONADA = '" + relacao + "')";
}

// The product links (type, group, maker) differ only in their table, fields and texts.
MembroEscolha MembroProduto(const char* tabela, const char* alias, const char* codigo, const char* descricao,
                            const char* relacao) {
  MembroEscolha m;
  m.icone = "fas fa-cubes";
  m.sql = SqlProduto(tabela, alias, codigo, relacao);
  m.campoChave = codigo;
  m.colunas = {{codigo, "Código"}, {descricao, "Descrição"}};
  m.filtros = {{"Código", codigo}, {"Descrição", descricao}};
  m.grava = GravaProduto(codigo, relacao);
  // Copies the names into std::string, so the lambda does not hold the caller's pointers.
  m.textoLinha = [c = std::string(codigo), d = std::string(descricao)](const db::Row& l) {
    return LinhaLista(l, c.c_str(), " ", d.c_str());
  };
  return m;
}

MembroEscolha TipoProd() {
  MembroEscolha m = MembroProduto("TTIPOPROD", "TP", "CODTIPO", "DESCRICAO", "TIPO");
  m.classe = "TfrmTipoProd";
  m.janela = "Tipo de Produto";
  m.semMarcados = "Selecione algum tipo de produto p/ adicionar!";
  m.listaDestino = "listTipoProd";
  return m;
}

MembroEscolha GrupoProduto() {
  MembroEscolha m = MembroProduto("TGRUPO", "G", "CODGRUPO", "DESCRICAO", "GRUPO");
  m.classe = "TfrmGrupoProduto";
  m.janela = "Grupo de Produto";
  m.semMarcados = "Selecione algum grupo p/ adicionar!";
  m.listaDestino = "listGrupoProd";
  return m;
}

MembroEscolha FabricanteProduto() {
  MembroEscolha m = MembroProduto("TFAB", "F", "CODFAB", "NOME", "FABRICANTE");
  m.classe = "TfrmFabricanteProduto";
  m.janela = "Fabricante";
  // The maker grid gets a third column, while its filters stay on code and name.
  m.colunas.push_back({"CIDADE", "Cidade"});
  m.semMarcados = "Selecione algum Fabricante de produto p/ adicionar!";
  m.listaDestino = "listFabProd";
  return m;
}

MembroEscolha Regiao() {
  MembroEscolha m;
  m.classe = "TfrmRegiao";
  m.janela = "Região";
  m.icone = "fas fa-flag";
  // Regions are linked in their own table, TMOBILEREGIAO, so the exclusion looks there rather than
  // at TMOBILERELPRODUTO.
  m.sql =
      "SELECT * FROM FREGIAOENTREGA TR WHERE TR.CODEMPRESA = :CODEMPRESA AND TR.CODREGIAO NOT IN "
      "(SELECT TMR.CODREGIAO FROM TMOBILEREGIAO TMR WHERE TMR.CODEMPRESA = TR.CODEMPRESA AND TMR.CODVEN = :CODVEN)";
  m.campoChave = "CODREGIAO";
  m.colunas = {{"CODREGIAO", "Cód. Região"}, {"DESCRICAO", "Descrição"}};
  m.filtros = {{"Cód. Região", "CODREGIAO"}, {"Descrição", "DESCRICAO"}};
  m.semMarcados = "Selecione alguma Região p/ adicionar!";
  m.listaDestino = "listRegiao";
  m.grava = [](db::Database& db, const ChaveVendedor& v, const db::Row& l) {
    TRegiao r;
    r.codempresa = v.codempresa;
    r.codven = v.codven;
    // The region code is narrowed to 32 bits for TRegiao, and the region's description is copied
    // into the link row as well.
    r.codregiao = static_cast<int32_t>(l["CODREGIAO"].asInt());
    r.descricao = l["DESCRICAO"].asString();
    TRegiao::IncluirRegiao(db, r);
  };
  m.textoLinha = [](const db::Row& l) { return LinhaLista(l, "CODREGIAO", " - ", "DESCRICAO"); };
  return m;
}

MembroEscolha TipoCliente() {
  MembroEscolha m;
  m.classe = "TfrmTipoCliente";
  m.janela = "Tipo de Cliente";
  m.icone = "fas fa-user-tag";
  // Only active customer types are offered, and a NULL INATIVO counts as active.
  m.sql =
      "SELECT T.* FROM FTIPOCFO T WHERE T.CODEMPRESA = :CODEMPRESA AND COALESCE(T.INATIVO, 'F') = 'F' "
      "AND T.CODTIPOCFO NOT IN (SELECT CODTIPOCFO FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = T.CODEMPRESA "
      "AND CODVEN = :CODVEN)";
  m.campoChave = "CODTIPOCFO";
  m.colunas = {{"CODTIPOCFO", "Cód. Tipo"}, {"DESCRICAO", "Descrição"}};
  m.filtros = {{"Cod. Tipo", "CODTIPOCFO"}, {"Descrição", "DESCRICAO"}};
  m.semMarcados = "Selecione algum registro p/ adicionar!";
  m.listaDestino = "listTipoCliente";
  m.grava = [](db::Database& db, const ChaveVendedor& v, const db::Row& l) {
    // The table's primary key decides between update and insert.
    db.execute("UPDATE OR INSERT INTO TMOBILEFCFOTIPO (CODEMPRESA, CODVEN, CODTIPOCFO) "
               "VALUES (:CODEMPRESA, :CODVEN, :CODTIPOCFO)",
               {{"CODEMPRESA", v.codempresa}, {"CODVEN", v.codven}, {"CODTIPOCFO", l["CODTIPOCFO"].asString()}});
  };
  m.textoLinha = [](const db::Row& l) { return LinhaLista(l, "CODTIPOCFO", " - ", "DESCRICAO"); };
  return m;
}

MembroEscolha TabPreco() {
  MembroEscolha m;
  m.classe = "TfrmTabPreco";
  m.janela = "Tabela de Preço";
  m.icone = "fas fa-funnel-dollar";
  m.sql =
      "SELECT TB.* FROM TTABPRECO TB WHERE TB.CODEMPRESA = :CODEMPRESA AND TB.INATIVO = 'F' AND TB.CODTABPRECO "
      "NOT IN (SELECT TMB.CODTABPRECO FROM TMOBILETABPRECO TMB WHERE TMB.CODEMPRESA = TB.CODEMPRESA "
      "AND TMB.CODVEN = :CODVEN)";
  m.campoChave = "CODTABPRECO";
  m.colunas = {{"CODTABPRECO", "Código"}, {"DESCRICAO", "Descrição"}, {"ACRESC_DESC", "Acrésc / Desc."}};
  // Filtra resolves a filter's field against the loaded row's fields, so a filter field need not
  // be one of the grid columns.
  m.filtros = {{"Código", "CODTABPRECO"}, {"Descrição", "DESCRICAO"}, {"Cód. Região", "CODREGIAOLIST"}};
  // The list opens with the second filter item, the description, selected.
  m.filtroPadrao = 1;
  m.semMarcados = "Selecione algum registro p/ adicionar!";
  // An empty price-table list leaves the add button without the "nothing found" text.
  m.avisaVazio = false;
  m.listaDestino = "listTabPreco";
  m.grava = [](db::Database& db, const ChaveVendedor& v, const db::Row& l) {
    TMobTabPreco t;
    t.codempresa = v.codempresa;
    t.CodVen = v.codven;
    t.CodTabPreco = static_cast<int32_t>(l["CODTABPRECO"].asInt());
    // Each linked price table is stamped with the local time and written as active.
    t.DataCad = AgoraLocal();
    t.Ativo = "T";
    TMobTabPreco::IncluirTabPreco(db, t);
  };
  m.textoLinha = [](const db::Row& l) { return LinhaLista(l, "CODTABPRECO", " - ", "DESCRICAO"); };
  return m;
}

MembroEscolha Representante() {
  MembroEscolha m;
  m.classe = "TfrmRepresentante";
  m.janela = "Representantes";
  m.icone = "fas fa-funnel-dollar";
  // Every shown text field is wrapped in COALESCE, so NULL comes back as '' and a missing
  // commission as 0. Representatives are linked through TMOBILEREL with kind 'REPRESENTANTE',
  // which is the same kind the writer below stores.
  m.sql =
      "SELECT RP.CODREP, COALESCE(RP.NOMEFANTASIA, '') AS NOMEFANTASIA, COALESCE(RP.NOME, '') AS NOME, "
      "COALESCE(RP.RUA, '') AS RUA, COALESCE(RP.NUMERO, '') AS NUMERO, COALESCE(RP.CIDADE, '') AS CIDADE, "
      "COALESCE(RP.CODETD, '') AS CODETD, COALESCE(RP.CEP, '') AS CEP, COALESCE(RP.CGC, '') AS CGC, "
      "COALESCE(RP.PERCENTCOMISSAO, 0) AS PERCENTCOMISSAO FROM TREP RP WHERE RP.CODEMPRESA = :CODEMPRESA "
      "AND RP.CODREP NOT IN (SELECT RL.CODIGOREL FROM TMOBILEREL RL WHERE RL.CODEMPRESA = RP.CODEMPRESA "
      "AND RL.CODVEN = :CODVEN AND RL.TABELARELACIONADA = 'REPRESENTANTE')";
  m.campoChave = "CODREP";
  m.colunas = {{"CODREP", "Código"}, {"PERCENTCOMISSAO", "% Comissão"}, {"NOMEFANTASIA", "Nome Fantasia"},
               {"NOME", "Nome"},     {"RUA", "Rua"},                     {"NUMERO", "Número"},
               {"CIDADE", "Cidade"}, {"CODETD", "Estado"},               {"CEP", "CEP"},
               {"CGC", "CPF/CNPJ"}};
  m.filtros = {{"Código", "CODREP"}, {"Nome Fantasia", "NOMEFANTASIA"}, {"Nome", "NOME"}};
  m.filtroPadrao = 1;
  m.semMarcados = "Selecione algum registro p/ adicionar!";
  m.avisaVazio = false;
  m.listaDestino = "listRepresentante";
  m.grava = [](db::Database& db, const ChaveVendedor& v, const db::Row& l) {
    TMobRepresentantes r;
    r.codempresa = v.codempresa;
    r.codigorel = l["CODREP"].asString();
    r.codven = v.codven;
    r.tabelarelacionada = "REPRESENTANTE";
    TMobRepresentantes::IncluirRepresentante(db, r);
  };
  // Appends the commission to the usual code-and-name text. The commission is read through
  // DecimalDe, so both scaled and integer columns work.
  m.textoLinha = [](const db::Row& l) {
    return LinhaLista(l, "CODREP", " - ", "NOMEFANTASIA") + " - % " +
           text::FormatUpTo(DecimalDe(l["PERCENTCOMISSAO"]), 2, ',');
  };
  return m;
}

}  // namespace

const std::vector<Escolha>& TodasEscolhas() {
  // Lists all seven enumerators; callers iterate them in this order.
  static const std::vector<Escolha> todas{Escolha::TipoProd,    Escolha::GrupoProduto, Escolha::FabricanteProduto,
                                          Escolha::Regiao,      Escolha::TipoCliente,  Escolha::TabPreco,
                                          Escolha::Representante};
  return todas;
}

const MembroEscolha& Membro(Escolha escolha) {
  // The map is built on the first call through static initialisation and then shared, so the
  // returned references stay valid for the program's life. Every enumerator has an entry, so at()
  // throws only for a value outside the enum.
  static const std::map<Escolha, MembroEscolha> membros{
      {Escolha::TipoProd, TipoProd()},       {Escolha::GrupoProduto, GrupoProduto()},
      {Escolha::FabricanteProduto, FabricanteProduto()},
      {Escolha::Regiao, Regiao()},           {Escolha::TipoCliente, TipoCliente()},
      {Escolha::TabPreco, TabPreco()},       {Escolha::Representante, Representante()}};
  return membros.at(escolha);
}

std::string TextoCelula(const db::Value& valor) {
  // Null becomes an empty cell. Scaled and double numbers go through FormatMoney, dates go through
  // FormatDateBR as day, month and year, and every other kind uses asString.
  switch (valor.kind()) {
    case db::Value::Kind::Null: return {};
    case db::Value::Kind::Scaled:
    case db::Value::Kind::Double: return text::FormatMoney(DecimalDe(valor));
    case db::Value::Kind::Date: {
      const auto d = valor.asDate();
      return text::FormatDateBR({d.year, d.month, d.day});
    }
    default: return valor.asString();
  }
}

std::string TextoEscolhaTipoCliente(const db::Row& linha) {
  // For code "3" and description "Varejo" this returns "[3] Varejo".
  return "[" + linha["CODTIPOCFO"].asString() + "] " + linha["DESCRICAO"].asString();
}

LinhasCarregadas::LinhasCarregadas(db::Rows linhas, std::string campoChave, std::vector<std::string> campos)
    : linhas_(std::move(linhas)), campoChave_(std::move(campoChave)), campos_(std::move(campos)) {
  // At first every loaded row is visible, in load order. For example, 3 rows give visiveis_ = {0,
  // 1, 2}.
  visiveis_.resize(linhas_.size());
  for (size_t i = 0; i < linhas_.size(); ++i) visiveis_[i] = static_cast<int>(i);
}

// visivel indexes the visible rows, not the loaded ones. Linha uses at(), so an index past
// Visiveis() throws std::out_of_range.
std::string LinhasCarregadas::Chave(int visivel) const { return Linha(visivel)[campoChave_].asString(); }

std::string LinhasCarregadas::Texto(int visivel, int coluna) const {
  // coluna indexes the column fields given at construction, and at() checks its range.
  return TextoCelula(Linha(visivel)[campos_.at(coluna)]);
}

const db::Row* LinhasCarregadas::PorChave(std::string_view chave) const {
  // The index is built once, on the first look-up, and stays valid because nothing after
  // construction changes linhas_. With duplicate keys, emplace keeps the first row. An empty load
  // never builds the index, so find simply misses.
  if (porChave_.empty() && !linhas_.empty()) {
    porChave_.reserve(linhas_.size());
    for (size_t i = 0; i < linhas_.size(); ++i) porChave_.emplace(linhas_[i][campoChave_].asString(), static_cast<int>(i));
  }
  auto it = porChave_.find(std::string(chave));
  // The pointer refers into linhas_ and lives as long as this object.
  return it == porChave_.end() ? nullptr : &linhas_[it->second];
}

template <class Aceita>
void LinhasCarregadas::Filtra(std::string_view campo, std::string_view texto, Aceita aceita) {
  // Each search starts again from all loaded rows, not from the previous result.
  visiveis_.clear();
  // Both sides are upper-cased, so the comparison ignores case.
  const std::string procurado = text::UpperCase(texto);
  // The field's position is taken from the first row and reused for every row. With no rows there
  // is nothing to look up, and the loop below does not run.
  const int indice = linhas_.empty() ? -1 : linhas_.front().indexOf(campo);
  // An unknown field name throws before any row is kept, which leaves visiveis_ empty.
  if (!linhas_.empty() && indice < 0) throw std::invalid_argument("campo desconhecido: " + std::string(campo));
  for (size_t i = 0; i < linhas_.size(); ++i) {
    // The cell is compared in the form TextoCelula shows it, so numbers and dates match their
    // displayed text, not their raw value.
    if (procurado.empty() || aceita(text::UpperCase(TextoCelula(linhas_[i][indice])), procurado)) {
      visiveis_.push_back(static_cast<int>(i));
    }
  }
}

void LinhasCarregadas::Pesquisa(std::string_view campo, std::string_view texto) {
  // Keeps the rows whose shown text contains the typed text anywhere.
  Filtra(campo, texto, [](const std::string& valor, const std::string& p) { return valor.find(p) != std::string::npos; });
}

void LinhasCarregadas::PesquisaExata(std::string_view campo, std::string_view texto) {
  // Keeps the rows whose shown text equals the typed text once both are upper-cased.
  Filtra(campo, texto, [](const std::string& valor, const std::string& p) { return valor == p; });
}

LinhasCarregadas CarregaLinhas(db::Database& db, const MembroEscolha& membro, std::string_view sql,
                               const db::Params& params) {
  std::vector<std::string> campos;
  // The grid's columns, in order, become the fields that Texto reads.
  for (const auto& c : membro.colunas) campos.push_back(c.campo);
  return {db.query(sql, params), membro.campoChave, std::move(campos)};
}

LinhasCarregadas CarregaEscolha(db::Database& db, const MembroEscolha& membro,
                                const std::optional<ChaveVendedor>& vendedor) {
  // Without a seller, CODVEN is bound as NULL and the company falls back to the server module's
  // fixed company code.
  const db::Value codven = vendedor ? db::Value(vendedor->codven) : db::Value();
  const int empresa = vendedor ? vendedor->codempresa : server::TuSM::kCodEmpresa;
  return CarregaLinhas(db, membro, membro.sql, {{"CODEMPRESA", empresa}, {"CODVEN", codven}});
}

ResultadoAdicao AdicionaMarcados(db::Database& db, const MembroEscolha& membro,
                                 const std::optional<ChaveVendedor>& vendedor, const LinhasCarregadas& linhas,
                                 const std::vector<std::string>& chavesMarcadas) {
  ResultadoAdicao r;
  // Without a seller the result is empty: nothing is written and no error line is produced.
  if (!vendedor) return r;
  for (const auto& chave : chavesMarcadas) {
    const db::Row* linha = linhas.PorChave(chave);
    // A ticked key that is missing from the loaded rows is skipped without an error line.
    if (!linha) continue;
    // The text is built before the write, so a failed write can still name its row.
    const std::string texto = membro.textoLinha(*linha);
    try {
      // A db::Error from one write is caught below and the loop goes on to the next key. Any other
      // exception type leaves this function.
      membro.grava(db, *vendedor, *linha);
      r.linhas.push_back(texto);
    } catch (const db::Error& e) {
      // The error line is the row text, then ": ", then the message db::UserMessage builds from
      // the error with kFalhaGravacao.
      r.erros.push_back(texto + ": " + db::UserMessage(e, {}, db::kFalhaGravacao));
    }
  }
  return r;
}

}  // namespace qv::sellers

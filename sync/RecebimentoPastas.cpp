/*
 * Builds the paths of the inbound run's app files under the data folder and files processed or
 * refused files into them. Every path starts from PastaRecebidos and splits by seller and kind,
 * with "Finalizados" split further by day. NumeroDoArquivo supplies the number that orders a
 * processing folder. ArquivaProcessado and ArquivaRecusado share Arquiva's rule for a taken name,
 * and CopiasFinalizadas recognizes the suffixed names that rule produces. The text helpers build
 * the notification lines about sizes and paths.
 */
#include "sync/RecebimentoPastas.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>

#include "sync/ArquivoComum.h"
#include "platform/os/Files.h"

namespace fs = std::filesystem;

namespace qv::sync {

namespace {

fs::path PastaRecebidos(const fs::path& pastaDados) { return pastaDados / "Arquivos" / "Recebidos"; }

// Each file is read whole. If either cannot be read, the two count as different, so the caller
// keeps the file under a new name instead of deleting it.
bool MesmoConteudo(const fs::path& a, const fs::path& b) {
  const auto ca = qv::os::ReadFile(a);
  const auto cb = qv::os::ReadFile(b);
  return ca && cb && *ca == *cb;
}

// "name (n).json": the name of a further file of the name when the first is taken.
std::string NomeRepetido(const fs::path& nome, int n) {
  // For example, "pedidos-11.json" with 2 gives "pedidos-11 (2).json".
  return nome.stem().string() + " (" + std::to_string(n) + ")" + nome.extension().string();
}

// "name (2).json", "name (3).json" ...: the first that is free in the folder.
fs::path NomeLivre(const fs::path& pastaDia, const fs::path& nome) {
  // Counting starts at 2 because the plain name is the one already taken. The loop has no upper
  // bound and stops at the first name that does not exist.
  for (int n = 2;; ++n) {
    fs::path candidato = pastaDia / NomeRepetido(nome, n);
    if (!fs::exists(candidato)) return candidato;
  }
}

// Whether `candidato` is `nome` or one of its NomeRepetido names.
bool MesmoNomeOuRepetido(std::string_view candidato, const fs::path& nome) {
  if (candidato == nome.string()) return true;
  const std::string inicio = nome.stem().string() + " (", fim = ")" + nome.extension().string();
  // The size test makes sure at least one character lies between the prefix and the suffix, so
  // "pedidos-11 ().json" is rejected.
  if (candidato.size() <= inicio.size() + fim.size() || !candidato.starts_with(inicio) || !candidato.ends_with(fim))
    return false;
  const std::string_view n = candidato.substr(inicio.size(), candidato.size() - inicio.size() - fim.size());
  // For "pedidos-11 (3).json", the prefix is "pedidos-11 (" and the suffix is ").json". The middle
  // is "3", all digits, so it matches.
  return std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A path relative to the data's "Arquivos" folder as the lines show it: from the root, with this
// system's separator.
std::string ComoExibido(const fs::path& relativo) {
  // The leading separator makes the path read from the root. "Recebidos/Finalizados/..." becomes
  // "/Recebidos/Finalizados/..." here, with a backslash on Windows.
  return (fs::path(std::string(1, fs::path::preferred_separator)) / relativo).make_preferred().string();
}

}  // namespace

std::optional<long long> NumeroDoArquivo(const fs::path& arquivo) {
  const std::string nome = arquivo.stem().string();
  // Only the last dash counts, so "pedidos-v2-12" gives 12. A trailing dash, as in "pedidos-",
  // gives no number.
  const auto traco = nome.rfind('-');
  if (traco == std::string::npos || traco + 1 == nome.size()) return std::nullopt;
  long long n = 0;
  const char* inicio = nome.data() + traco + 1;
  const char* fim = nome.data() + nome.size();
  const auto [resto, erro] = std::from_chars(inicio, fim, n);
  // from_chars must consume everything after the dash. So "12a" gives no number, and a value too
  // large for long long also gives none.
  if (erro != std::errc() || resto != fim) return std::nullopt;
  return n;
}

const char* NomePastaTipo(TipoArquivoApp tipo) {
  switch (tipo) {
    case TipoArquivoApp::Pedidos:
      return "Pedidos";
    case TipoArquivoApp::PreCadastro:
      return "Pre-Cadastro";
    case TipoArquivoApp::Localizacao:
      return "Localizacao";
  }
  // This is reached only by an enum value outside the three cases.
  return "";
}

std::string NomePastaDia(const qv::text::CivilDate& dia) {
  return std::to_string(dia.d) + "-" + std::to_string(dia.m) + "-" + std::to_string(dia.y);
}

// An empty code becomes "_", so the path still keeps one folder level for the seller.
std::string PastaVendedor(const std::string& codven) { return NomeArquivoSeguro(codven.empty() ? "_" : codven); }

fs::path PastaProcessamento(const fs::path& pastaDados, const std::string& codven, TipoArquivoApp tipo) {
  return PastaRecebidos(pastaDados) / "Processamento" / PastaVendedor(codven) / NomePastaTipo(tipo);
}

namespace {

// The folder of one seller's files of a kind imported, a folder for each day.
fs::path PastaFinalizadosDoTipo(const fs::path& pastaDados, const std::string& codven, TipoArquivoApp tipo) {
  return PastaRecebidos(pastaDados) / "Finalizados" / PastaVendedor(codven) / NomePastaTipo(tipo);
}

}  // namespace

fs::path PastaFinalizados(const fs::path& pastaDados, const std::string& codven, TipoArquivoApp tipo,
                          const qv::text::CivilDate& dia) {
  return PastaFinalizadosDoTipo(pastaDados, codven, tipo) / NomePastaDia(dia);
}

std::vector<fs::path> ArquivosParaProcessar(const fs::path& pasta) {
  std::vector<fs::path> arquivos;
  std::error_code ec;
  // A missing or unreadable folder, or an error partway through, ends the listing quietly with
  // whatever was collected so far.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) arquivos.push_back(it->path());
  // Numbered files first, by number; the rest by name.
  const auto chave = [](const fs::path& p) {
    const auto n = NumeroDoArquivo(p);
    // Numbered files sort first, because false sorts before true. They then sort by number, and
    // ties by name. "pedidos-9" (false,9) comes before "pedidos-10" (false,10), and "leia.json"
    // (true,0) comes last.
    return std::tuple(!n.has_value(), n.value_or(0), p.filename().string());
  };
  std::sort(arquivos.begin(), arquivos.end(),
            [&](const fs::path& a, const fs::path& b) { return chave(a) < chave(b); });
  return arquivos;
}

namespace {

// Moves the file into `pasta` under its name; a name already taken loses nothing (see
// ArquivaProcessado). Gives what happened and where the content now is.
std::pair<Arquivamento, fs::path> Arquiva(const fs::path& arquivo, const fs::path& pasta) {
  const fs::path destino = pasta / arquivo.filename();
  if (!fs::exists(destino)) {
    // fs::rename throws on failure, so the caller sees the error and the file stays where it was.
    fs::rename(arquivo, destino);
    return {Arquivamento::Movido, destino};
  }
  // Identical content already sits at the destination, so this copy is redundant and is deleted.
  // The returned path is the one that was already there.
  if (MesmoConteudo(arquivo, destino)) {
    fs::remove(arquivo);
    return {Arquivamento::RepetidoRemovido, destino};
  }
  const fs::path livre = NomeLivre(pasta, arquivo.filename());
  fs::rename(arquivo, livre);
  return {Arquivamento::RepetidoMantido, livre};
}

}  // namespace

Arquivamento ArquivaProcessado(const fs::path& arquivo, const fs::path& pastaDia) {
  // Only the outcome is returned. The caller does not learn the new suffixed name.
  return Arquiva(arquivo, pastaDia).first;
}

fs::path ArquivaRecusado(const fs::path& arquivo, const fs::path& pasta) { return Arquiva(arquivo, pasta).second; }

std::vector<fs::path> CopiasFinalizadas(const fs::path& pastaDados, const std::string& codven, TipoArquivoApp tipo,
                                        const std::string& nomeArquivo) {
  std::vector<fs::path> copias;
  std::error_code ec;
  for (fs::directory_iterator dia(PastaFinalizadosDoTipo(pastaDados, codven, tipo), ec), fim; !ec && dia != fim;
       dia.increment(ec)) {
    std::error_code ecDia;
    // Each day folder has its own error code, so an unreadable day is skipped without ending the
    // scan of the other days.
    for (fs::directory_iterator it(dia->path(), ecDia); !ecDia && it != fim; it.increment(ecDia))
      if (MesmoNomeOuRepetido(it->path().filename().string(), nomeArquivo) && it->is_regular_file(ecDia))
        copias.push_back(it->path());
  }
  return copias;
}

fs::path PastaRecusados(const fs::path& pastaDados, const std::string& codven, TipoArquivoApp tipo) {
  return PastaRecebidos(pastaDados) / "Recusados" / PastaVendedor(codven) / NomePastaTipo(tipo);
}

std::string TextoTamanho(std::uintmax_t bytes) {
  constexpr std::uintmax_t kMega = 1024 * 1024;
  if (bytes < kMega) return std::to_string(bytes) + " bytes";
  // The division rounds up. 1048576 bytes gives "1 MB", 1048577 gives "2 MB", and 900 gives "900
  // bytes".
  return std::to_string((bytes + kMega - 1) / kMega) + " MB";
}

std::string LinhaAcimaDoLimite(const std::string& codven, const std::string& nomeArquivo, std::uintmax_t tamanho,
                               std::uintmax_t limite) {
  return "[ERRO] Vendedor " + codven + ", arquivo " + nomeArquivo + ": " + TextoTamanho(tamanho) +
         ", acima do limite de " + TextoTamanho(limite) + ". O arquivo não é importado";
}

std::string CaminhoExibido(const fs::path& pastaDados, const fs::path& caminho) {
  fs::path relativo = caminho.lexically_relative(pastaDados);
  // If the path cannot be made relative, or it lies outside pastaDados (it starts with ".."), only
  // the file name is shown. For example, "/outro/x.json" against "/d" shows "x.json".
  if (relativo.empty() || *relativo.begin() == "..") relativo = caminho.filename();
  return relativo.make_preferred().string();
}

std::string LinhaArquivoExistente(const std::string& codven, TipoArquivoApp tipo, const qv::text::CivilDate& dia,
                                  const std::string& nomeArquivo) {
  // The path is built under "Recebidos", without the data root, and uses the code as given rather
  // than PastaVendedor's folder name.
  const fs::path caminho = fs::path("Recebidos") / "Finalizados" / codven / NomePastaTipo(tipo) / NomePastaDia(dia) /
                           nomeArquivo;
  return "[AVISO] Arquivo já existe no diretório : " + ComoExibido(caminho);
}

}  // namespace qv::sync

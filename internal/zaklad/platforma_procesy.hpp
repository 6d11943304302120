// Child processes (a part of platforma.hpp; include that one).
//
// A child either runs a program (Proces::Spusti) or, for tests that need a copy of the
// caller, a function (Proces::Rozdvoj). Its standard streams are inherited, the null
// device, or pipes held by the Proces. No descriptor of ours but those reaches a program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// "read |1: i/o timeout": Rura::Citaj waited as long as it was allowed.
extern const Error ErrCasRury;

// One end of a pipe to a child: ours to read (its output) or to write (its input).
// Move-only; closed when destroyed. One thread reads or writes it at a time.
class Rura {
 public:
  Rura() = default;
  Rura(Rura&& o) noexcept;
  Rura& operator=(Rura&& o) noexcept;
  Rura(const Rura&) = delete;
  Rura& operator=(const Rura&) = delete;
  ~Rura();

  bool Otvorena() const { return fd_ >= 0; }
  // What has come, at most buf.size() bytes, waiting for it at most `cakanie` (forever when
  // not given; then ErrCasRury). 0 when the child has closed its end.
  Vysledok<size_t> Citaj(std::span<char> buf, std::optional<std::chrono::milliseconds> cakanie = std::nullopt);
  // Everything until the child closes its end, within `cakanie` in all (else ErrCasRury).
  Vysledok<std::string> CitajVsetko(std::optional<std::chrono::milliseconds> cakanie = std::nullopt);
  // Writes all of data; a child that closed its end is an error ("broken pipe"), never a
  // signal.
  Error Pis(std::string_view data);
  // Closes our end (the child reads the end of its input).
  void Zavri();

 private:
  friend class Proces;
  explicit Rura(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How a child's standard stream is connected.
enum class Prud {
  Zdedeny,  // ours
  Nulovy,   // the null device
  Rura,     // a pipe, held by the Proces
};

// Which way an extra pipe of a child carries data.
enum class SmerRury {
  DoDietata,  // the child reads, we write
  ZDietata,   // the child writes, we read
};

struct PrikazProcesu {
  // argv[0] is looked up with NajdiProgram; unused by Rozdvoj.
  std::vector<std::string> argv;
  Prud vstup = Prud::Nulovy;
  Prud vystup = Prud::Zdedeny;
  Prud chyby = Prud::Zdedeny;
  // Pipes beside the standard streams, at the child's descriptors 3, 4, … in this order
  // (a browser's debugging pipe reads commands on 3 and writes answers on 4). On Windows
  // the child's C runtime takes them from the block of inherited descriptors it reads at start.
  std::vector<SmerRury> dalsie_rury;
  // The system kills the child when the thread that started it ends (Linux: PDEATHSIG,
  // which fires at the end of the forking *thread*, not of the process): start such
  // children from a Spustac, never from a short-lived thread.
  bool zomri_s_rodicom = false;
  // The child leads a process group of its own, and Zabi ends the whole group, so helpers
  // it started itself go with it.
  bool vlastna_skupina = false;
  // The child's whole environment ("MENO=hodnota"); ours when not given.
  std::optional<std::vector<std::string>> prostredie;
  // Runs the child under this user and group id (only a process with the administrator's
  // rights may; see MaPravaSpravcu).
  std::optional<uint32_t> pouzivatel;
};

// How a child ended.
struct StavProcesu {
  int kod = 0;     // the exit code, when it exited
  int signal = 0;  // the signal that ended it, else 0
  bool Uspech() const { return signal == 0 && kod == 0; }
  // Go's ProcessState text: "exit status 3", "signal: killed".
  std::string Text() const;
};

// A started child. Move-only. A child still running when its Proces is destroyed is killed
// and awaited, so none outlives its owner unnoticed and none is left a zombie. Pockaj and
// Zabi may be called from different threads.
class Proces {
 public:
  // Starts the program from the calling thread. The error is that of starting it, in Go's
  // words: exec: "x": executable file not found in $PATH; fork/exec /bin/x: permission denied.
  static Vysledok<Proces> Spusti(const PrikazProcesu& p);
  // Runs praca in a copy of this process; the child exits with what it returns. In the
  // copy only the calling thread exists: praca must not wait on locks other threads hold.
  static Vysledok<Proces> Rozdvoj(const std::function<int()>& praca, const PrikazProcesu& p = {});

  Proces(Proces&& o) noexcept;
  Proces& operator=(Proces&&) = delete;
  Proces(const Proces&) = delete;
  ~Proces();

  int64_t Id() const { return pid_; }
  // The pipes asked for (closed ends otherwise).
  Rura& Vstup() { return vstup_; }
  Rura& Vystup() { return vystup_; }
  Rura& Chyby() { return chyby_; }
  // Our end of extra pipe i (PrikazProcesu::dalsie_rury).
  Rura& DalsiaRura(size_t i) { return dalsie_.at(i); }

  // Waits for the end; later calls return the same state.
  Vysledok<StavProcesu> Pockaj();
  // Kills it at once (SIGKILL), with its process group when it leads one; nothing once it
  // has been awaited.
  Error Zabi();

 private:
  // Takes over our ends of the child's pipes (-1 where there is none).
  Proces(int pid, int (&rury)[3], std::vector<int>& dalsie, bool skupina = false);
  int pid_ = -1;
  bool skupina_ = false;
  std::mutex mu_;
  std::optional<StavProcesu> stav_;
  Rura vstup_, vystup_, chyby_;
  std::vector<Rura> dalsie_;
};

// std::system with the end decoded: runs the command line with the system's shell
// (sh -c) and waits for it.
Vysledok<StavProcesu> SpustiVShelli(const std::string& prikaz);

// One long-lived thread that starts children, so that children which must die with us
// (zomri_s_rodicom) are forked from a thread that lives as long as the program. Spusti
// may be called from any thread; it waits for the start only. Destroying the Spustac ends
// the thread (and with it such children).
class Spustac {
 public:
  Spustac();
  Spustac(const Spustac&) = delete;
  Spustac& operator=(const Spustac&) = delete;
  ~Spustac();

  Vysledok<Proces> Spusti(const PrikazProcesu& p);

 private:
  void Slucka();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> ulohy_;
  bool koniec_ = false;
  std::thread vlakno_;
};

// This program's environment as "MENO=hodnota" texts, in the system's order.
std::vector<std::string> ProstredieProgramu();

// The id of this process (for names that must differ between processes).
int64_t CisloProcesu();

// Whether this process has the administrator's rights (root), which pass over file
// permissions.
bool MaPravaSpravcu();

}  // namespace zaklad

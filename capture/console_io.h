#pragma once

#include <string_view>

namespace lensmoor {

enum class OutputChannel { standard, error };

// The recorder's one console writer. Each message goes to its stream with its
// line break as one unit, so lines written from different threads never
// interleave. Error lines are queued for a writer thread and never make the
// caller wait; they reach a live reader at once and are flushed at exit.
// Thread-safe; one instance, made on first use and never released.
class ConsoleIO {
 public:
  static ConsoleIO& shared();

  void writeMessage(std::string_view message, OutputChannel channel);

 private:
  ConsoleIO() = default;
};

}  // namespace lensmoor

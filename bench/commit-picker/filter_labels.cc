// filter_labels FILE FILTER
//   Reads one label per line from FILE and filters them as the commit
//   picker does for the typed FILTER (term::filter_options), 15 times;
//   prints the number of matching labels and the median time of one
//   filtering in milliseconds: "{matches} {ms}".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "term/prompt.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: filter_labels FILE FILTER\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);

  const std::string_view all = text;
  std::vector<std::string> labels;
  labels.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    labels.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  size_t matches = 0;
  std::vector<double> times;
  for (int run = 0; run < 15; ++run) {
    const auto begin = std::chrono::steady_clock::now();
    matches = ombrel_cli::term::filter_options(labels, argv[2]).size();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%zu %.3f\n", matches, times[times.size() / 2]);
  return 0;
}

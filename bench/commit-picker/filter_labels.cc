// filter_labels FILE FILTER
//   Reads one label per line from FILE and filters them as the commit
//   picker does for the typed FILTER (term::filter_options); prints the
//   number of matching labels.
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "term/prompt.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: filter_labels FILE FILTER\n");
    return 2;
  }
  auto text = ombrel_cli::read_regular_file(argv[1]);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", argv[1], text.error().message().c_str());
    return 1;
  }
  std::vector<std::string> labels;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    labels.emplace_back(text->substr(start, end - start));
    start = end + 1;
  }
  std::printf("%zu\n", ombrel_cli::term::filter_options(labels, argv[2]).size());
  return 0;
}

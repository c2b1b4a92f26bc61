// A disjoint-set structure over hashable elements: an element without an
// entry is a piece of its own of size 1. Lookups shorten paths; the union
// makes the larger piece's root the root (a's on a tie).
#pragma once

#include <cstdint>
#include <unordered_map>

namespace vz_lib {

template <typename T>
class UnionFind {
 public:
  struct Node {
    T root;
    uint32_t size;
  };

  // The node of the element's root (the root and its piece's size).
  Node find_node(T element) {
    auto it = nodes_.find(element);
    if (it == nodes_.end()) {
      const Node node{element, 1};
      nodes_.emplace(element, node);
      return node;
    }
    if (it->second.root == element) return it->second;
    const Node root = find_node(it->second.root);
    nodes_[element] = root;
    return root;
  }

  void unite(T a, T b) {
    const Node ra = find_node(a);
    const Node rb = find_node(b);
    if (ra.root == rb.root) return;
    const T root = ra.size < rb.size ? rb.root : ra.root;
    const Node merged{root, ra.size + rb.size};
    nodes_[ra.root] = merged;
    nodes_[rb.root] = merged;
  }

  // The recorded entry of an element, if any (for tests).
  const Node* entry(const T& element) const {
    auto it = nodes_.find(element);
    return it == nodes_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<T, Node> nodes_;
};

}  // namespace vz_lib

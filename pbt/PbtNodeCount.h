// Node statistics of the trees for the training log: nodes per level, leaves and levels.
#ifndef PBT_PBTNODECOUNT_H
#define PBT_PBTNODECOUNT_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

// Adds the nodes below and including `node` to counts (counts[k]: nodes at depth k, at most
// `capacity` levels kept; deeper levels count in the result only) and its leaves to `leaves`;
// returns the number of levels. A node without a node classifier is a leaf; childrenOf(node)
// lists its child pointers (null ones are skipped).
template <class Node, class ChildrenOf>
int PbtCountLevels(Node& node, int* counts, int capacity, int& leaves, ChildrenOf childrenOf)
{
    if (capacity > 0)
        ++counts[0];
    if (node.nodeClassifier() == nullptr) {
        ++leaves;
        return 1;
    }
    int deepest = -1;
    for (Node* child : childrenOf(node))
        if (child != nullptr) {
            const int d = PbtCountLevels(*child, capacity > 1 ? counts + 1 : counts, capacity - 1,
                                         leaves, childrenOf);
            deepest = d > deepest ? d : deepest;
        }
    return deepest + 1;
}

// An array of `capacity` per-level counts (freed by the caller with delete[]), with the
// levels, the nodes on them and the leaves; countRel(counts, leaves) counts from the root.
template <class CountRel>
int* PbtNodeCount(int capacity, int& levels, int& nodes, int& leaves, CountRel countRel)
{
    int* counts = new int[capacity]();
    leaves = 0;
    levels = countRel(counts, leaves);
    nodes = 0;
    for (int k = 0; k < levels && k < capacity; ++k)
        nodes += counts[k];
    return counts;
}

#endif

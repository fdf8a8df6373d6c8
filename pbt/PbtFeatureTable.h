// Tables of precomputed feature values: one float row per feature, one column per sample.
#ifndef PBT_PBTFEATURETABLE_H
#define PBT_PBTFEATURETABLE_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

// numFeatures rows of numSamples zeros; throws std::bad_alloc (nothing kept) when memory runs
// out.
float** AllocateFeatureTable(int numFeatures, int numSamples);
// Frees the rows and the row array and sets table to null; a null table is left alone.
void FreeFeatureTable(float**& table, int numFeatures);

#endif

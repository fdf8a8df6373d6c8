// Filling of the process-wide neighbourhood tables of the label topology.
#ifndef SHAPE_OVQTOPOLOGYTABLES_H
#define SHAPE_OVQTOPOLOGYTABLES_H

// Internal header: shape_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SHAPE_INTERNALS
#error "internal header of the shape library: use its public headers instead"
#endif

// Writes gb_faces_of_cube, gb_next_kji and gb_prev_kji; always the same values.
void FillTopologyTables();

#endif

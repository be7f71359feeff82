// Storage of the vertex arrays shared by geometry and the drawer.
#include "core/VertexBuffers.h"

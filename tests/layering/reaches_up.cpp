// Compiled by the layering tests against a host backend's include folders alone, with TAVRO_REACH
// naming one header: a layer above the host must not be found, the backend's own header must.
#include TAVRO_REACH

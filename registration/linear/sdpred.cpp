// Cost change predicted by the local quadratic model for a step.
#include "registration/rgl_linear.h"

double RGL_sdpred(const double* delta, const double* dsd, double** esd,
                  const unsigned int parameters)
{
    double predicted = 0.0;
    for (unsigned int k = 0; k < parameters; ++k) {
        double off_diagonal = 0.0;
        for (unsigned int l = 0; l < k; ++l)
            off_diagonal += delta[k] * esd[k][l] * delta[l];
        predicted += -delta[k] * dsd[k] + 0.5 * delta[k] * delta[k] * esd[k][k] + off_diagonal;
    }
    return predicted;
}

// The smoothness term of the flow solver's level system: the weights phi
// of the flow's gradient and the weighted Laplacians that turn the data
// term's products into right-hand sides, each in its plain and its fast form
// (OpticalFlow::Laplacian is defined here).
#pragma once

#include "optical_flow/flow_image.h"

namespace zk::optical_flow {

// Temporaries of the plain forms, kept for a whole level.
struct SmoothnessWork {
  OFImage<double> ux, uy, vx, vy, lu, lv, temporaryU, temporaryV;
};

// phi = 0.5 / sqrt(ux^2 + uy^2 + vx^2 + vy^2 + epsilon^2) per pixel, the
// squares added in that order, from the forward differences of uu and vv:
// the defining steps.
void SmoothnessWeightsPlain(const OFImage<double> &uu, const OFImage<double> &vv,
                            double epsilonSquared, OFImage<double> &phi, SmoothnessWork &work);

// The same values with the forward differences (0 on the last column or
// row) formed in place, in one row-parallel pass.
void SmoothnessWeights(const OFImage<double> &uu, const OFImage<double> &vv, double epsilonSquared,
                       OFImage<double> &phi);

// bx = -bx - alpha * Lu and by = -by - alpha * Lv with the weighted
// Laplacians Lu, Lv of OpticalFlow::Laplacian (weight `weight`): the
// defining steps.
void SubtractWeightedLaplacianPlain(const OFImage<double> &u, const OFImage<double> &v,
                                    const OFImage<double> &weight, double alpha,
                                    OFImage<double> &bx, OFImage<double> &by, SmoothnessWork &work);

// The same values with the Laplacians evaluated per pixel, row-parallel: the
// fluxes are the same products, subtracted and added in the same order
// (horizontal then vertical, outgoing before incoming).
void SubtractWeightedLaplacian(const OFImage<double> &u, const OFImage<double> &v,
                               const OFImage<double> &weight, double alpha, OFImage<double> &bx,
                               OFImage<double> &by);

}  // namespace zk::optical_flow

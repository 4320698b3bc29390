// Archive hosts and base locations: deployment configuration, fixed at
// build time. The paths after them are the archives' own and live with the
// names built on them.
#pragma once

#include <array>
#include <string_view>

namespace veldrian_core::data::hosts {

inline constexpr std::string_view kAiubWebHost = "www.aiub.unibe.ch";
inline constexpr std::string_view kAiubHost = "ftp.aiub.unibe.ch";
inline constexpr std::string_view kAcademicObjectStoreHost = "s3.academiccloud.de";
inline constexpr std::string_view kEsaHost = "navigation-office.esa.int";
inline constexpr std::string_view kGfzHost = "isdc-data.gfz.de";
inline constexpr std::string_view kBkgHost = "igs.bkg.bund.de";
inline constexpr std::string_view kWhuHost = "igs.gnsswhu.cn";
inline constexpr std::string_view kElevationHost = "elevation-tiles-prod.s3.amazonaws.com";
inline constexpr std::string_view kSpaceWeatherHost = "celestrak.org";
inline constexpr std::string_view kCddisHost = "cddis.nasa.gov";
inline constexpr std::string_view kEarthdataLoginHost = "urs.earthdata.nasa.gov";

inline constexpr std::string_view kCddisBase = "https://cddis.nasa.gov";
inline constexpr std::string_view kElevationBase = "https://elevation-tiles-prod.s3.amazonaws.com";
inline constexpr std::string_view kSpaceWeatherBase = "https://celestrak.org/SpaceData";

// The hosts an acquisition layer may contact, in their fixed order.
inline constexpr std::array<std::string_view, 11> kAllowedHosts = {
    kAiubWebHost, kAiubHost,      kAcademicObjectStoreHost, kEsaHost,   kGfzHost,           kBkgHost,
    kWhuHost,     kElevationHost, kSpaceWeatherHost,        kCddisHost, kEarthdataLoginHost};

}  // namespace veldrian_core::data::hosts

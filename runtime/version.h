// Version texts of the program: the one place that names them.
#pragma once

#define CV_PRODUCT_NAME "Corvane"
#define CV_VERSION_TEXT "1.6.30.147.5"
#define CV_CONFIG_FORMAT_VERSION 141
#define CV_CONFIG_FORMAT_TEXT "141"
